// Reading and checking firmware images: raw binary, Intel HEX and images with
// the 1088-byte data header, against the rules of an update algorithm.
#pragma once

#include <cstddef>

#include "download/updatealg.h"

struct tapedev;

enum : int { DNL_CHECK = 0, DNL_SIZE = 1, DNL_WRITE = 2 };

enum : std::size_t { DATA_HEADER_SIZE = 1088, DATA_HEADER_MAGIC_SIZE = 22, DNL_READ_MAX = 16384 };

// The 22 bytes an image with a data header begins with.
extern const unsigned char data_header_magic[DATA_HEADER_MAGIC_SIZE];

// Checks an image file against `row` (DNL_CHECK), or sizes it for an update
// (DNL_SIZE: a row only the DOS build can send is refused); the image size in
// bytes, or -1 with the error pending. DNL_WRITE is download_write, above the
// transport (update/firmware_write.h).
long download(tapedev* device, int mode, const updatealg* row, const char* path, long size, int seconds,
              int bufid);
