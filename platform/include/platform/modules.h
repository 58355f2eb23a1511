// Libraries that LoadLibraryA finds without a file, for tests that stand in for a
// library (an ASPI manager with chosen answers, for example).
#pragma once

#include "platform/win32.h"

#include <string>
#include <utility>
#include <vector>

namespace platform {

using ProcTable = std::vector<std::pair<std::string, FARPROC>>;

// From now on LoadLibraryA(windowsName), compared without regard to case, gives a
// module whose GetProcAddress answers from procs.
void registerModuleForTesting(const std::string& windowsName, ProcTable procs);
void unregisterModuleForTesting(const std::string& windowsName);

// The file LoadLibraryA loads for a Windows library name: "Wnaspi32.dll" gives
// "<folder of the executable>/libwnaspi32.so". Empty for names that are not a plain
// library name (paths are refused: libraries come from the program's own folder).
std::string libraryFileFor(const std::string& windowsName);

}  // namespace platform
