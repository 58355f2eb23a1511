#pragma once
// Written with the folder prefix, which counts the same.
#include "cyclic/alpha/Alpha.h"
#include "platform/win32.h"
