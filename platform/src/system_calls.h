// The operating system behind the Windows calls, where the process has one to pass
// them on to. On Windows the shared sources answer from the hosts and hand the rest
// to the system (windows_system.cpp); on Linux the linux host stands for the system
// and there is nothing to hand on to (linux_system.cpp).
#pragma once

#include "platform/win32.h"

#include <string>

namespace platform::detail {

// The system's own calls, reached past the seam of platform/win32_seam.h.
struct SystemCalls {
    HANDLE (*createFile)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    BOOL (*closeHandle)(HANDLE);
    BOOL (*deviceIoControl)(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
    HANDLE (*createEvent)(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCSTR);
    BOOL (*setEvent)(HANDLE);
    BOOL (*resetEvent)(HANDLE);
    DWORD (*waitForSingleObject)(HANDLE, DWORD);
    // A plain library name, loaded from the system folder only.
    HMODULE (*loadSystemLibrary)(LPCSTR);
    FARPROC (*getProcAddress)(HMODULE, LPCSTR);
    BOOL (*freeLibrary)(HMODULE);
    LSTATUS (*regOpenKeyEx)(HKEY, LPCSTR, DWORD, REGSAM, PHKEY);
    LSTATUS (*regEnumKeyEx)(HKEY, DWORD, LPSTR, LPDWORD, LPDWORD, LPSTR, LPDWORD, PFILETIME);
    LSTATUS (*regQueryValueEx)(HKEY, LPCSTR, LPDWORD, LPDWORD, BYTE*, LPDWORD);
    LSTATUS (*regSetValueEx)(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD);
    LSTATUS (*regCloseKey)(HKEY);
    BOOL (*getVersionEx)(LPOSVERSIONINFOA);
    DWORD (*formatMessage)(DWORD, LPCVOID, DWORD, DWORD, LPSTR, DWORD, va_list_ptr);
};

// The system, for handles and keys the platform did not make itself; null on Linux.
const SystemCalls* operatingSystem();

// The system while it answers device names, the registry, libraries and the version
// itself: on Windows when SCSI_HOSTS is unset and no test installed hosts. Null
// otherwise, so that a run on named hosts never reaches a real drive.
const SystemCalls* answeringSystem();

// The hosts taken when SCSI_HOSTS is unset: the machine's own devices through the
// linux host; none on Windows, where the system answers instead.
const char* defaultHostEntries();

// Libraries of the program's own folder (our ASPI manager while hosts are named).
// The file name of a library's base name: "libwnaspi32.so", "wnaspi32.dll".
std::string libraryFileName(const std::string& baseName);
bool fileExists(const std::string& path);
// Opens a library file, kept mapped for the life of the process (its own threads
// may still be winding down after FreeLibrary); null when it cannot be loaded.
void* openLibraryFile(const std::string& path);
FARPROC librarySymbol(void* library, const char* name);
void closeLibraryFile(void* library);

}  // namespace platform::detail
