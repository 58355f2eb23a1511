// Process-level Windows calls: version, messages and time. Where the system
// answers (platform/README.md), version and messages are the system's own.
#include "platform/clock.h"
#include "platform/win32.h"
#include "settings.h"
#include "system_calls.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// One error code and its text, looked up by FormatMessageA.
struct ErrorText {
    DWORD code;
    const char* text;
};

// The system texts of the error codes this layer reports.
constexpr ErrorText kErrorTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough storage is available to process this command."},
    {ERROR_BAD_FORMAT, "An attempt was made to load a program with an incorrect format."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_NOT_READY, "The device is not ready."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_SEM_TIMEOUT, "The semaphore timeout period has expired."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_BUSY, "The requested resource is in use."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_MORE_DATA, "More data is available."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_IO_DEVICE, "The request could not be performed because of an I/O device error."},
};

// Unset, empty or nt reports NT, and win9x reports Windows 9x; any other value warns once and
// reports NT.
bool reportsWin9x()
{
    const char* os = std::getenv("SCSI_HOSTS_OS");
    if (os == nullptr || *os == '\0' || std::strcmp(os, "nt") == 0)
        return false;
    if (std::strcmp(os, "win9x") == 0)
        return true;
    platform::warnUnreadableSetting("SCSI_HOSTS_OS", os, "nt or win9x", "nt");
    return false;
}
}  // namespace

BOOL GetVersionExA(LPOSVERSIONINFOA info)
{
    if (const auto* system = platform::detail::answeringSystem())
        return system->getVersionEx(info);
    // Callers must set dwOSVersionInfoSize to at least the size of OSVERSIONINFOA; the fields are
    // filled only then.
    if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Clearing the whole buffer first leaves zero bytes after the shorter version text that
    // follows.
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    if (reportsWin9x()) {
        // Windows 98 Second Edition
        info->dwMajorVersion = 4;
        info->dwMinorVersion = 10;
        info->dwBuildNumber = 0x040A08AE;
        info->dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
        std::strcpy(info->szCSDVersion, " A ");
    } else {
        // Windows XP Service Pack 3
        info->dwMajorVersion = 5;
        info->dwMinorVersion = 1;
        info->dwBuildNumber = 2600;
        info->dwPlatformId = VER_PLATFORM_WIN32_NT;
        std::strcpy(info->szCSDVersion, "Service Pack 3");
    }
    return TRUE;
}

// When no system answers, only FORMAT_MESSAGE_FROM_SYSTEM into the caller's buffer is served.
// source, languageId and arguments are not read, and the count returned leaves out the terminator.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                     DWORD size, va_list_ptr arguments)
{
    if (const auto* system = platform::detail::answeringSystem())
        return system->formatMessage(flags, source, messageId, languageId, buffer, size, arguments);
    // Asking for an allocated buffer, or passing no buffer or a zero size, is refused with
    // ERROR_INVALID_PARAMETER.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) ||
        buffer == nullptr || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    for (const ErrorText& e : kErrorTexts) {
        if (e.code != messageId)
            continue;
        // System texts end in a line break, which callers strip.
        std::string text = std::string(e.text) + "\r\n";
        // size counts the terminator: ERROR_MORE_DATA gives 23 characters plus the line break, 25,
        // so size must be at least 26.
        if (text.size() + 1 > size) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return DWORD(text.size());
    }
    SetLastError(ERROR_NOT_SUPPORTED);  // no text for this code
    return 0;
}

// Waits through platform::clock(), the clock that GetTickCount reads.
void Sleep(DWORD milliseconds) { platform::clock().sleepMs(milliseconds); }

// Cut to 32 bits, the count wraps to zero after 2^32 milliseconds, about 49.7 days.
DWORD GetTickCount() { return DWORD(platform::clock().nowMs()); }

// The frequency is ignored. The bell goes to stderr only when stderr is a terminal, and the
// duration is waited on the clock either way.
BOOL Beep(DWORD, DWORD duration)
{
    if (isatty(STDERR_FILENO)) {
        std::fputc('\a', stderr);
        std::fflush(stderr);
    }
    platform::clock().sleepMs(duration);
    return TRUE;
}
