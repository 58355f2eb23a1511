// Intel HEX image reader: delivers the data bytes of a contiguous image that
// starts at address 0, record by record.
#pragma once

#include <cstddef>
#include <cstdio>

#include "report/messages.h"

// Record errors (reported with MSG_HEX_RECORD_ERROR) and sequence errors
// (MSG_HEX_SEQUENCE_ERROR).
enum : int {
    PE_HEX_EOF = 21,
    PE_HEX_COUNT = 23,
    PE_HEX_ADDRESS = 24,
    PE_HEX_TYPE = 25,
    PE_HEX_DATA = 26,
    PE_HEX_CHECKSUM_BYTE = 27,
    PE_HEX_TRAILING = 28,
    PE_HEX_CHECKSUM = 29,
    PE_HEX_NOT_CONTIGUOUS = 30,
    PE_HEX_END_WITH_DATA = 31,
    PE_HEX_SEGMENT_LENGTH = 32,
    PE_HEX_RECORD_TYPE = 33,
};

struct ihex_state {
    std::FILE* file;
    char file_buffer[4096];
    char path[260];
    int pushback;              // -1 = none
    long line;
    unsigned checksum;         // running sum of the record's bytes
    unsigned char data[255];   // current data record
    std::size_t data_length;
    std::size_t data_next;     // next byte of data[] to deliver
    unsigned long segment_base;
    unsigned long delivered;
    int end_seen;
};
extern ihex_state ihex;

// 0, or -1 with errno set (the file could not be opened).
int ihex_open(const char* path);
// Bytes delivered (0 after the end record), or -1 with the error pending.
long ihex_read(unsigned char* buffer, std::size_t count);
void ihex_close();
