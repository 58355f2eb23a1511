// What Linux gives the Windows calls: the calls that on Windows stay the system's
// own (last error, module name, console code page, error mode), shared objects for
// LoadLibraryA, and no system to pass a call on to: the linux host stands for it.
#include "platform/win32.h"
#include "system_calls.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
std::atomic<UINT> errorMode{0};
}  // namespace

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD code) { lastError = code; }

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size)
{
    if (module != nullptr || fileName == nullptr || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n < 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    path[n] = '\0';
    // As on Windows: a short buffer gets the truncated, terminated name.
    if (DWORD(n) >= size) {
        std::memcpy(fileName, path, size - 1);
        fileName[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(fileName, path, size_t(n) + 1);
    return DWORD(n);
}

UINT GetConsoleOutputCP()
{
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            std::string s(v);
            return (s.find("UTF-8") != std::string::npos || s.find("utf8") != std::string::npos) ? 65001 : 437;
        }
    }
    return 437;
}

// Kept for the process and returned; there are no error boxes to suppress here.
UINT SetErrorMode(UINT mode) { return errorMode.exchange(mode); }

namespace platform::detail {

const SystemCalls* operatingSystem() { return nullptr; }
const SystemCalls* answeringSystem() { return nullptr; }
const char* defaultHostEntries() { return "linux"; }

std::string libraryFileName(const std::string& baseName) { return "lib" + baseName + ".so"; }

bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

void* openLibraryFile(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE); }

FARPROC librarySymbol(void* library, const char* name) { return reinterpret_cast<FARPROC>(dlsym(library, name)); }

void closeLibraryFile(void* library) { dlclose(library); }

}  // namespace platform::detail
