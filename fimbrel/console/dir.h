// Directory search: one entry at a time, errors as C library error numbers
// in errno.
#pragma once

#include "console/textutil.h"

inline constexpr unsigned DIR_ATTR_DIRECTORY = 0x10;
inline constexpr unsigned DIR_ATTR_NORMAL = 0x80;

struct dir_entry {
    char name[PATH_SIZE];
    unsigned attributes;
};

struct dir_search;

// nullptr on failure with errno: 38 name too long, 2 not found, 13 access
// denied, 20 not a directory, 12 out of memory.
dir_search* dir_open(const char* path);
// nullptr at the end (errno 0) or on failure (errno 9).
const dir_entry* dir_read(dir_search* search);
// -1 with errno 9 when the record is not an open search.
int dir_close(dir_search* search);
