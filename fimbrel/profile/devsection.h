// The device sections named by devices00..devices99 of [fimbrel], loaded
// once by prof_preload and kept for the run.
#pragma once

#include <cstddef>

#include "profile/profile.h"

struct devsection {
    devsection* next;
    char* name;
    char* inquiry_std;                      // escapes kept
    // Filled by the profile check.
    char description[PROF_VALUE_SIZE];
    char reference_name[PROF_VALUE_SIZE];
    char algorithm[PROF_VALUE_SIZE];        // empty when absent or unknown
    char file_pattern[260];                 // firmware directory + AutoFileName
    char auto_file_version[PROF_VALUE_SIZE];
};

extern devsection* devsection_list;

void devsection_reset();
// Checks magic, collects the device sections and checks their InquiryStd;
// every failure is fatal. Returns 0.
int prof_preload();
// The identification keys of every device section, to the log.
void prof_dump();
