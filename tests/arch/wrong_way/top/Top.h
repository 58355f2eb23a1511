#pragma once
// Downwards only; the first names a file under the api folder.
#include "wrong_way/Api.h"
#include "left/Left.h"
