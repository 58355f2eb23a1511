#pragma once
// Sideways, within one layer.
#include "right/Right.h"
