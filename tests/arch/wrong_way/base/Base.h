#pragma once
// Upwards, written with the folder prefix.
#include "wrong_way/top/Top.h"
