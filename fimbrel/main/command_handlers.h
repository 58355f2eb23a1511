// The signature of a command handler, and the services of other areas that
// start-up needs. The command words and their handlers are rows of
// command_table (command_table.cpp); the services are plugged in by
// command_handlers.cpp, where an empty entry is a service not part of this
// build and using it ends with an error that says so.
#pragma once

#include <cstddef>

using handler_fn = int (*)(int argc, char** argv);

struct frame_services_record {
    // File search: number of matches (first one into found_path, PATH_SIZE
    // bytes) or -1 with a program error set.
    int (*findunique)(const char* pattern, char* found_path);
    // Pattern matching: > 0 match, 0 no match, -1 error (program error set).
    int (*pmatch)(const char* pattern, const char* text);
    int (*pmatch_file)(const char* pattern, const char* text);
    // Profile: load-time checks, section selection and values.
    int (*prof_preload)();
    const char* (*prof_section)(const char* name);
    int (*prof_value)(int keep_escapes, const char* key, char* buffer, std::size_t size);
};
extern const frame_services_record frame_services;
