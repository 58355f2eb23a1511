// One firmware image being read: plain binary or Intel HEX, with the data
// header of header images skipped and the signature of the algorithm tested
// on the first bytes. Shared by every mode of the download.
#pragma once

#include <cstddef>
#include <cstdio>

#include "download/updatealg.h"

struct image_reader {
    const char* path;
    unsigned flags;          // the row's flags, HEX only for ".hex" files
    int signature;           // ua_fw_signature of the row
    std::FILE* file;
    bool hex;
    bool first_read_done;    // header and signature are tested on the first read only
    long bytes_read;         // image data delivered so far
};

bool extension_is(const char* path, const char* ext);

// Prepares and opens the image of `row` at `path`; 0, or -1 with the error pending.
int image_open(image_reader* image, const updatealg* row, const char* path);
void image_close(image_reader* image);

// Fills `room` bytes of buffer with reads of at most 16 KiB until it is full,
// the image ends or `limit` bytes of image data have been delivered (limit < 0:
// no limit). The first read checks the data header and the signature. The
// bytes put in the buffer, or -1 with the error pending.
long image_fill(image_reader* image, unsigned char* buffer, std::size_t room, long limit);

// The fixed, page, minimum and maximum size rules; 0, or -1 with the error pending.
int image_check_size_rules(const updatealg* row, const char* path, long total);
