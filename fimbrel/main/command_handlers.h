// The handlers behind the command words and the services of other areas
// that start-up needs. Each area plugs its functions into the tables in
// command_handlers.cpp; an empty entry means the command or service is not
// part of this build, and using it ends with an error saying so.
#pragma once

#include <cstddef>

using handler_fn = int (*)(int argc, char** argv);

struct command_handlers_record {
    handler_fn help;
    handler_fn version;
    handler_fn msgck;
    handler_fn scan;
    handler_fn list;
    handler_fn status;
    handler_fn inquiry;
    handler_fn update;
    handler_fn autoupdate;
    handler_fn updatealg_list;
    handler_fn updatealg_attr;
    handler_fn inick;
};
extern const command_handlers_record command_handlers;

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
