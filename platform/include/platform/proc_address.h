// An entry point of a loaded library as the function type the caller knows it by.
#pragma once

#include "platform/win32.h"

namespace platform {

// GetProcAddress's FARPROC goes through the generic function pointer type, which
// every function pointer may be converted to and back from; null when the library
// has no such entry point.
template <class Function>
Function procAddress(HMODULE module, LPCSTR procName)
{
    using Generic = void (*)();
    return reinterpret_cast<Function>(reinterpret_cast<Generic>(GetProcAddress(module, procName)));
}

}  // namespace platform
