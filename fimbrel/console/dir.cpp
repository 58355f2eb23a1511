// Directory search over the C library's directory streams, with the error
// numbers the Windows search gives.
#include "console/dir.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
// Paths of this length or longer are refused with ENAMETOOLONG before anything is copied.
constexpr std::size_t MAX_SEARCH_PATH = 258;
}

// One open search: its stream, the directory as opened (for building entry paths) and the entry
// that each dir_read overwrites, so a returned entry holds only until the next read or the close.
struct dir_search {
    dir_search* next_open;
    DIR* stream;
    char directory[PATH_SIZE];
    dir_entry entry;
};

namespace {

// True for "/" or "\\", "C:", and "C:/" or "C:\\": the forms that keep their trailing separator
// and skip the stat check.
bool is_root_or_drive(const char* path, std::size_t n)
{
    if (n == 1 && (path[0] == '/' || path[0] == '\\'))
        return true;
    if (n == 2 && path[1] == ':')
        return true;
    return n == 3 && path[1] == ':' && (path[2] == '/' || path[2] == '\\');
}

// Trailing separators go, but a root or drive part stays.
std::size_t strip_trailing_separators(char* path)
{
    std::size_t n = std::strlen(path);
    // Example: "dir//" becomes "dir", while "C:/" stops at length 3 and stays whole.
    while (n > 1 && is_separator(path[n - 1]) && !is_root_or_drive(path, n)) {
        path[--n] = '\0';
    }
    return n;
}

int check_directory(const char* path)
{
    struct stat st;
    // Every stat failure other than EACCES is reported as not found.
    if (stat(path, &st) != 0)
        return errno == EACCES ? EACCES : ENOENT;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// What the listing itself says, for an entry that cannot be looked at (a
// dangling link): the Windows C library's listing says nothing.
bool listed_as_directory(const struct dirent& d)
{
#ifdef DT_DIR
    return d.d_type == DT_DIR;
#else
    static_cast<void>(d);
    return false;
#endif
}

// Open searches, so that a stale or foreign record is refused without being
// touched.
dir_search* open_searches;

bool is_open_search(const dir_search* search)
{
    for (const dir_search* s = open_searches; s; s = s->next_open) {
        if (s == search)
            return true;
    }
    return false;
}

}  // namespace

dir_search* dir_open(const char* path)
{
    std::size_t length = std::strlen(path);
    if (length >= MAX_SEARCH_PATH) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    if (length == 0 || std::strpbrk(path, "*?")) {
        errno = ENOENT;
        return nullptr;
    }
    char directory[PATH_SIZE];
    copy_bounded(directory, path, sizeof directory);
    std::size_t n = strip_trailing_separators(directory);
    bool dot = std::strcmp(base_name(directory), ".") == 0;
    // A root, drive or "." path goes straight to opendir; any other is first checked with stat and
    // may fail with ENOENT, EACCES or ENOTDIR.
    if (!is_root_or_drive(directory, n) && !dot) {
        if (int e = check_directory(directory)) {
            errno = e;
            return nullptr;
        }
    }
    auto* search = new (std::nothrow) dir_search{};
    if (search == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    search->stream = opendir(directory);
    if (search->stream == nullptr) {
        // opendir's error is folded into the three numbers the search reports.
        int e = (errno == EACCES) ? EACCES : (errno == ENOTDIR ? ENOTDIR : ENOENT);
        delete search;
        errno = e;
        return nullptr;
    }
    // The search is registered here; dir_read and dir_close refuse any record not on this list.
    search->next_open = open_searches;
    open_searches = search;
    copy_bounded(search->directory, directory, sizeof search->directory);
    return search;
}

const dir_entry* dir_read(dir_search* search)
{
    if (!is_open_search(search)) {
        errno = EBADF;
        return nullptr;
    }
    errno = 0;
    struct dirent* d = readdir(search->stream);
    if (d == nullptr) {
        // readdir leaves errno at 0 at the end of the stream; any error it sets is reported as
        // EBADF.
        if (errno != 0)
            errno = EBADF;
        return nullptr;
    }
    copy_bounded(search->entry.name, d->d_name, sizeof search->entry.name);
    char full[PATH_SIZE * 2];
    std::strcpy(full, search->directory);
    if (!ends_with_separator(full))
        std::strcat(full, "/");
    std::strncat(full, d->d_name, PATH_SIZE);
    struct stat st;
    // stat follows links, so a link to a directory counts as a directory; when stat fails, the
    // listing's own type decides.
    bool is_dir = stat(full, &st) == 0 ? S_ISDIR(st.st_mode) : listed_as_directory(*d);
    search->entry.attributes = is_dir ? DIR_ATTR_DIRECTORY : DIR_ATTR_NORMAL;
    return &search->entry;
}

int dir_close(dir_search* search)
{
    if (!is_open_search(search)) {
        errno = EBADF;
        return -1;
    }
    // is_open_search has just found the record, so this walk always reaches it.
    dir_search** link = &open_searches;
    while (*link != search)
        link = &(*link)->next_open;
    *link = search->next_open;
    closedir(search->stream);
    delete search;
    return 0;
}
