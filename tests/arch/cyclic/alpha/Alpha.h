#pragma once
#include "beta/Beta.h"
#include <vector>
