/*
 * Small path helpers that take both slash and backslash as separators on every platform, plus the
 * Windows drive-letter forms.
 */
#include <cstring>

#include "console/textutil.h"
#include "platform/win32.h"

bool is_separator(int ch)
{
    return ch == '\\' || ch == '/';
}

const char* base_name(const char* path)
{
    const char* base = nullptr;
    for (const char* p = path; *p; ++p) {
        if (is_separator(*p))
            base = p + 1;
    }
    if (base)
        return base;
    // With no separator, a drive prefix is skipped: "C:file" gives "file".
    const char* colon = std::strchr(path, ':');
    return colon ? colon + 1 : path;
}

const char* extension(const char* path)
{
    const char* base = base_name(path);
    const char* dot = std::strrchr(base, '.');
    // Without a dot, the result points at the terminating nul, an empty string at the end of the
    // path.
    return dot ? dot : base + std::strlen(base);
}

bool ends_with_separator(const char* path)
{
    std::size_t n = std::strlen(path);
    return n > 0 && is_separator(path[n - 1]);
}

bool is_absolute_path(const char* path)
{
    if (is_separator(path[0]))
        return true;
#ifdef _WIN32
    return path[0] != '\0' && path[1] == ':' && is_separator(path[2]);
#else
    return false;
#endif
}

char* ensure_separator(char* path, std::size_t size)
{
    std::size_t n = std::strlen(path);
    // No separator is added to an empty path, after a drive colon, or when there is no room for it
    // and the nul; either way the result points at the path's end.
    if (n > 0 && !is_separator(path[n - 1]) && path[n - 1] != ':' && n + 1 < size) {
        path[n++] = PATH_SEPARATOR;
        path[n] = '\0';
    }
    return path + n;
}

// Drive letters exist only on Windows; elsewhere every drive text fails
// the volume check, as a drive without a medium would.
int drive_number(const char* text)
{
    char letter = static_cast<char>(tolower_ascii(static_cast<unsigned char>(text[0])));
    if (letter < 'a' || letter > 'z' || text[1] != ':')
        return 0;
#ifdef _WIN32
    char root[4] = {text[0], ':', '\\', '\0'};
    if (GetVolumeInformationA(root, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0))
        return letter - 'a' + 1;
#endif
    return -1;
}
