#pragma once
#include "Neighbour.h"
#include "platform/win32.h"
#include <vector>
