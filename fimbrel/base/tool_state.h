// Process-wide state of the update tool's frame: the options, the chosen
// command and the start-up facts that every area reads. Set by start-up and
// parse_options only; tool_state_reset() lets tests run many cases in one
// process.
#pragma once

#include <cstddef>

inline constexpr unsigned CF_ARGS = 0x02;
inline constexpr unsigned CF_BANNER2 = 0x04;
inline constexpr unsigned CF_BANNER = 0x08;
inline constexpr unsigned CF_PAGED = 0x10;
inline constexpr unsigned CF_PROFILE = 0x20;
inline constexpr unsigned CF_OUTPUT_WITH_FILE = 0x40;
inline constexpr unsigned CF_JSON = 0x80;   // takes --json

inline constexpr unsigned BUS_SCSI = 1;
inline constexpr unsigned BUS_IDE = 2;

struct tool_options_record {
    unsigned bus_mask;           // -b; 0 = enumeration chooses
    int console_mode;            // -c
    char firmware_file[260];     // -f, resolved after parsing
    int debug_trace;             // -g
    char profile_file[260];      // -i
    int force_out_of_date;       // -j
    const char* log_file;        // -l
    char firmware_dir[260];      // -p, resolved
    int machine_readable;        // -r
    const char* serial_pattern;  // -s
    long device_number;          // -t, -1 = every device
    int lun0_only;               // -z
    int force_file_name;         // --force: send a file whose name the device's pattern does not take
};
extern tool_options_record tool_options;

extern int simulate;          // every device command succeeds without I/O
extern int sim_cycle_states;
extern int autock_mode;
extern int nt_platform;

struct os_version_record {
    unsigned major, minor, build, platform_id;
    char service_pack[128];
};
extern os_version_record os_version;

// Built-in texts that catalog messages of the same number replace.
struct override_strings_record {
    const char* more_prompt;     // MSG_MORE_PROMPT
    const char* banner_format;   // MSG_BANNER
    const char* banner_line2;    // MSG_BANNER_LINE2
    const char* error_prefix;    // MSG_ERROR_PREFIX
};
extern override_strings_record override_strings;

inline constexpr std::size_t BANNER_SIZE = 101;

struct tool_frame_record {
    int argc;                    // as received
    char** argv;
    char** command_argv;         // the working vector: command word, then arguments
    char exe_path[260];
    char catalog_path[260];
    const char* command_name;    // name in error prefixes
    unsigned command_flags;
    char banner[BANNER_SIZE];
};
extern tool_frame_record tool_frame;

extern const char* const tool_version;   // "1.08.20"

void tool_state_reset();
