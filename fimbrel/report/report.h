// Every output of the tool: the log file, the console channel (plain, paged
// or into the full-screen window), the status line and the error reporter
// with its pending report and decoded details of the last failure.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#define FIMBREL_PRINTF(f, a) __attribute__((format(printf, f, a)))

// Report flags.
inline constexpr unsigned RF_EXIT_MASK = 0x00FF;
inline constexpr unsigned EK_MASK = 0x0700;
inline constexpr unsigned EK_ERRNO = 0x0100;
inline constexpr unsigned EK_OSERROR = 0x0200;
inline constexpr unsigned EK_PROGRAM = 0x0300;
inline constexpr unsigned EK_DRIVER = 0x0400;
inline constexpr unsigned EK_HOST = 0x0500;
inline constexpr unsigned EK_SCSI = 0x0600;
inline constexpr unsigned EK_LAST = 0x0700;
inline constexpr unsigned RF_MSGFILE = 0x0800;
inline constexpr unsigned RF_PROFILE = 0x1000;
inline constexpr unsigned RF_PREFIX = 0x2000;
inline constexpr unsigned RF_LOG_ONLY = 0x4000;

// err_flush display flags.
inline constexpr unsigned EF_INDENT = 0x01;
inline constexpr unsigned EF_KEEP = 0x02;
inline constexpr unsigned EF_EXIT = 0x04;
inline constexpr unsigned EF_SCREEN = 0x08;
inline constexpr unsigned EF_LOG_ONLY = 0x10;

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_ERROR = 4;
inline constexpr int EXIT_QUIT = 5;

// Program error codes set by the frame.
inline constexpr int PE_NO_FILE = 5;
inline constexpr int PE_NO_DIRECTORY = 6;
inline constexpr int PE_SEVERAL = 12;

inline constexpr std::size_t REPORT_SIZE = 768;
inline constexpr std::size_t DETAIL_SIZE = 256;
inline constexpr std::size_t SENSE_BYTES = 18;

// Written by the failing routine, decoded by err_detail.
struct last_error_record {
    unsigned kind;             // one of the EK_ values (the C library error
                               // number itself stays in errno)
    int program_error;
    unsigned srb_status;
    unsigned ha_status;
    unsigned scsi_status;
    unsigned char sense[SENSE_BYTES];
};
extern last_error_record last_error;

// Records a failure and returns -1, for "return set_program_error(6);".
int set_program_error(int code);
int set_errno_error(int error_number);

struct pending_report_record {
    char text[REPORT_SIZE];
    int not_shown;
    int exit_code;
};
extern pending_report_record pending_report;

struct log_state_record {
    const char* name;          // as given, '+' for append
    char path[260];
    std::FILE* file;
    char buffer[2048];
    int append;
    int written;               // the first write of the process has happened
    int failed;                // could not be opened: writes are no-ops
    int write_error;           // errno of the first write that failed, 0 when none
    int write_reported;        // that failure has been reported
};
extern log_state_record log_state;

// Standard output's fate, for the report of output that was lost.
struct output_state_record {
    char file[260];      // the -o file standard output goes to; empty for the console
    int write_error;     // errno of the first write that failed, 0 when none
    int write_reported;  // that failure has been reported
};
extern output_state_record output_state;

struct pager_state_record {
    int enabled;               // CF_PAGED and both standard streams are terminals
    long lines;                // lines counted
    long granted;              // lines already granted
    int column;
};
extern pager_state_record pager_state;

// Log.
void log_set_file(const char* name);
int log_open();
void log_close();
void log_printf(const char* format, ...) FIMBREL_PRINTF(1, 2);
void log_vprintf(const char* format, va_list args);
void log_msg(unsigned long number, ...);

// Console channel.
void out_printf(const char* format, ...) FIMBREL_PRINTF(1, 2);
void out_vprintf(const char* format, va_list args);
void out_msg(unsigned long number, ...);
void out_newline();
// Paging is decided once the command is known (start of option parsing).
void pager_setup(int paged);
void pager_write(const char* text);
void status_line(unsigned long number, ...);
void status_clear();
// The full screen's status row, which the download's progress borrows.
constexpr int STATUS_ROW = 1;
// On the full screen: text across the status row in the status colours, shown at once.
void status_row_put(const char* text);
// Names the file standard output was redirected to (-o).
void out_set_file(const char* name);
// Notes a failed write of standard output (after a write through stdio).
void out_note_stdout();
// Flushes standard output and reports, once each, on standard error every
// output that could not be written (log, -o file, standard output); true
// when any could not.
bool out_check_written();

// Errors.
void err_report(unsigned flags, const char* format, ...) FIMBREL_PRINTF(2, 3);
void err_vreport(unsigned flags, const char* format, va_list args);
void err_msg(unsigned long number, ...);
// err_report with a catalog message as the format (ends the program when the
// flags carry an exit code).
void err_msg_flags(unsigned flags, unsigned long number, ...);
const char* err_detail(unsigned flags, char* out = nullptr, std::size_t size = DETAIL_SIZE);
void err_flush(unsigned display_flags);
// A report that cannot wait for the console: composed like err_msg (with the
// command prefix and the C library error text of error_number), written to
// standard error and the log at once, and not kept pending.
void err_msg_now(int error_number, unsigned long number, ...);
[[noreturn]] void tool_exit(int code);
// Zero-filled allocation or a copy of a text; running out of memory is the
// fatal report MSG_OUT_OF_MEMORY naming the caller.
void* checked_alloc(std::size_t size, const char* name);
char* checked_strdup(const char* text, const char* name);
char* os_error_text(unsigned code, char* buffer, std::size_t size);
// Next word-wrapped line of *cursor into line (size bytes); nullptr at the end.
const char* wrap_next(const char** cursor, int width, char* line, std::size_t size);

// Tests replace the process end: the handler must not return (it throws).
using exit_handler_fn = void (*)(int code);
void set_exit_handler(exit_handler_fn handler);

// Profile prefix of RF_PROFILE reports: set by the profile reader.
struct profile_context_record {
    const char* path;
    const char* section;
};
extern profile_context_record profile_context;

void report_reset();
