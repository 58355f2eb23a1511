// What Windows gives the Windows calls: the system's own functions, for every call
// the hosts do not answer (platform/README.md), and the libraries of the program's
// folder. The only platform file that calls the system, so the seam's macros stay
// off here.
#define PLATFORM_SYSTEM_SIDE
#include "platform/host_kinds.h"
#include "platform/hosts.h"
#include "system_calls.h"

#include <string>

namespace platform::detail {
namespace {

const SystemCalls kSystem = {
    [](LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
       HANDLE templateFile) { return ::CreateFileA(name, access, share, security, disposition, flags, templateFile); },
    [](HANDLE handle) { return ::CloseHandle(handle); },
    [](HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD bytes,
       LPOVERLAPPED overlapped) {
        return ::DeviceIoControl(device, code, in, inSize, out, outSize, bytes, overlapped);
    },
    [](LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCSTR name) {
        return ::CreateEventA(security, manualReset, initialState, name);
    },
    [](HANDLE event) { return ::SetEvent(event); },
    [](HANDLE event) { return ::ResetEvent(event); },
    [](HANDLE handle, DWORD milliseconds) { return ::WaitForSingleObject(handle, milliseconds); },
    [](LPCSTR name) {
        HMODULE module = ::LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module || ::GetLastError() != ERROR_INVALID_PARAMETER)
            return module;
        // A system without the search flags (before Windows 7 with KB2533623):
        // the system folder named in full.
        char folder[MAX_PATH];
        UINT n = ::GetSystemDirectoryA(folder, sizeof folder);
        if (n == 0 || n >= sizeof folder)
            return HMODULE(nullptr);
        std::string path = std::string(folder) + "\\" + name;
        return ::LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    },
    [](HMODULE module, LPCSTR name) { return ::GetProcAddress(module, name); },
    [](HMODULE module) { return ::FreeLibrary(module); },
    [](HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
        return ::RegOpenKeyExA(key, subKey, options, desired, result);
    },
    [](HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPSTR className, LPDWORD classSize,
       PFILETIME lastWrite) {
        return ::RegEnumKeyExA(key, index, name, nameSize, reserved, className, classSize, lastWrite);
    },
    [](HKEY key, LPCSTR value, LPDWORD reserved, LPDWORD type, BYTE* data, LPDWORD size) {
        return ::RegQueryValueExA(key, value, reserved, type, data, size);
    },
    [](HKEY key, LPCSTR value, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
        return ::RegSetValueExA(key, value, reserved, type, data, size);
    },
    [](HKEY key) { return ::RegCloseKey(key); },
    [](LPOSVERSIONINFOA info) { return ::GetVersionExA(info); },
    [](DWORD flags, LPCVOID source, DWORD id, DWORD language, LPSTR buffer, DWORD size, va_list_ptr arguments) {
        return ::FormatMessageA(flags, source, id, language, buffer, size, arguments);
    },
};

// Debian has no libiscsi for mingw-w64: the entry is named, reported and skipped.
const bool iscsiRegistered = registerHostKind(
    {"iscsi", "iscsi:URL", true, [](const std::string& url, std::string* error) -> std::unique_ptr<Host> {
         *error = shownHostEntries("iscsi:" + url) + ": iSCSI is not built into the Windows build";
         return nullptr;
     }});

}  // namespace

const SystemCalls* operatingSystem() { return &kSystem; }
const SystemCalls* answeringSystem() { return hostsNamed() ? nullptr : &kSystem; }
const char* defaultHostEntries() { return ""; }

std::string libraryFileName(const std::string& baseName) { return baseName + ".dll"; }

bool fileExists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void* openLibraryFile(const std::string& path)
{
    std::string windowsPath = path;
    for (char& c : windowsPath)
        if (c == '/')
            c = '\\';
    // The library's dependencies (platform.dll) come from its own folder.
    HMODULE module = ::LoadLibraryExA(windowsPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module)
        return nullptr;
    // Kept loaded after FreeLibrary: a library's own threads may still be winding down.
    HMODULE pinned;
    ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                         reinterpret_cast<LPCSTR>(module), &pinned);
    return module;
}

FARPROC librarySymbol(void* library, const char* name) { return ::GetProcAddress(static_cast<HMODULE>(library), name); }

void closeLibraryFile(void* library) { ::FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace platform::detail
