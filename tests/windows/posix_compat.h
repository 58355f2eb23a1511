// The few POSIX calls the shared test sources make that mingw-w64's C library
// lacks, over their Windows equivalents. The first header of the Windows
// tests' precompiled header, so every suite compiles unchanged for both systems.
#pragma once

#ifdef _WIN32

#include <direct.h>
#include <stdio.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// Sets the variable in the C library's environment and the process's
// (what getenv and GetEnvironmentVariableA read).
inline int setenv(const char* name, const char* value, int overwrite)
{
    if (!overwrite && ::getenv(name) != nullptr)
        return 0;
    return ::_putenv_s(name, value) == 0 ? 0 : -1;
}

// An empty value removes the variable on Windows.
inline int unsetenv(const char* name) { return ::_putenv_s(name, "") == 0 ? 0 : -1; }

// Replaces the trailing XXXXXX with a unique name and makes that folder.
inline char* mkdtemp(char* pattern)
{
    const size_t size = ::strlen(pattern) + 1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char candidate[260];
        if (size > sizeof candidate)
            return nullptr;
        ::memcpy(candidate, pattern, size);
        if (::_mktemp_s(candidate, size) != 0)
            return nullptr;
        if (::_mkdir(candidate) == 0) {
            ::memcpy(pattern, candidate, size);
            return pattern;
        }
    }
    return nullptr;
}

// The reentrant ctime in the POSIX form (the day padded with a blank, where
// the Windows C library writes a zero); the buffer holds at least 26 characters.
inline char* ctime_r(const time_t* when, char* buffer)
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    struct tm local {};
    if (::localtime_s(&local, when) != 0)
        return nullptr;
    ::snprintf(buffer, 26, "%s %s %2d %02d:%02d:%02d %d\n", days[local.tm_wday], months[local.tm_mon], local.tm_mday,
               local.tm_hour, local.tm_min, local.tm_sec, local.tm_year + 1900);
    return buffer;
}

// POSIX permission bits bind no one on Windows (std::filesystem::permissions
// only sets the read-only attribute): a case that relies on them takes the
// skip it has for the superuser.
inline unsigned geteuid() { return 0; }

#endif
