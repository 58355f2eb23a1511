// The error reporter: one pending report composed from a prefix, the
// caller's text and the decoded detail of the last failure.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/state_reset.h"
#include "base/tool_state.h"
#include "console/screen.h"
#include "console/textutil.h"
#include "platform/win32.h"
#include "report/decode.h"
#include "report/messages.h"
#include "report/msg.h"
#include "report/report.h"
#include "report/scsi_outcome.h"

// The last failure's kind and detail. set_program_error and set_errno_error write it, and
// err_detail reads it when a report asks for EK_LAST.
last_error_record last_error;
// The one report waiting to be shown. compose writes its text, err_flush prints and clears it, and
// not_shown marks text that has not reached the console or log yet.
pending_report_record pending_report;
// Path and section put before RF_PROFILE reports. Either may be null, and a null one prints as
// empty.
profile_context_record profile_context;

namespace {

constexpr std::size_t FORMAT_SIZE = 128;
constexpr std::size_t CODE_TEXT_SIZE = 80;
// Codes 0..254 each have their own catalog entry at base + code, while base + 0xFF holds the
// default text for the whole run.
constexpr int HIGHEST_CODED = 254;
constexpr std::size_t OS_TEXT_SIZE = 512;

// Called by tool_exit with the final code just before std::exit. Null means no handler.
exit_handler_fn exit_handler;

// Appends formatted text to a fixed buffer that must already hold a terminated string. vsnprintf
// cuts off whatever does not fit.
struct text_builder {
    char* out;
    std::size_t size;
    // strnlen keeps the scan inside size even if the buffer has no terminator.
    std::size_t used() const { return strnlen(out, size); }
    void vadd(const char* format, va_list args)
    {
        std::size_t n = used();
        // At least one character besides the terminator must fit. Example: with size 10 and 9
        // already used, nothing is appended.
        if (n + 1 < size)
            std::vsnprintf(out + n, size - n, format, args);
    }
    void add(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        vadd(format, args);
        va_end(args);
    }
};

// A catalog format for a detail, or the built-in one.
const char* detail_format(unsigned long number, const char* builtin, char* buffer)
{
    // The catalog is searched only once it is opened. A failed lookup falls back to the built-in
    // format, and the buffer is then ignored.
    return msg_reader.opened && msg_find_into(number, buffer, FORMAT_SIZE) ? buffer : builtin;
}

// Text of a coded message (base + code), else the run's default, else text.
const char* coded_text(unsigned long base, int code, const char* undecoded, char* buffer)
{
    const char* text = nullptr;
    if (msg_reader.opened) {
        // Codes outside 0..254, such as a negative program error, skip their own entry and go
        // straight to the default. Example: code 7 looks up base + 7.
        if (code >= 0 && code <= HIGHEST_CODED)
            text = msg_find_into(base + static_cast<unsigned long>(code), buffer, CODE_TEXT_SIZE);
        // Also reached when the code's own entry is missing from the catalog.
        if (text == nullptr)
            text = msg_find_into(base + 0xFF, buffer, CODE_TEXT_SIZE);
    }
    return text ? text : undecoded;
}

// Writes the SCSI status. For a check condition it also writes every sense byte, the sense key
// with its name, and the ASC/ASCQ pair, each piece through a catalog format when one exists.
void scsi_detail(text_builder& out)
{
    char format[FORMAT_SIZE];
    const scsi_outcome outcome = scsi_outcome_of(last_error.scsi_status, last_error.sense);
    out.add(detail_format(MSG_DETAIL_SCSI_STATUS, "SCSI status 0x%02x", format), outcome.status);
    // Only a check condition has sense data to print.
    if (outcome.category != scsi_category::check_condition)
        return;
    // The sense heading goes through %s, so catalog text is printed as it stands rather than used
    // as a format.
    out.add("%s", detail_format(MSG_DETAIL_SENSE_BYTES, "\nSense", format));
    for (unsigned char byte : last_error.sense)
        out.add(" %02x", byte);
    out.add(detail_format(MSG_DETAIL_SENSE_KEY, ":\nSense key 0x%x: %s, ASC/ASCQ 0x%02x/0x%02x", format),
            outcome.flags_and_key, sense_key_name(outcome.sense_key), outcome.asc, outcome.ascq);
}

// Builds a report in target (REPORT_SIZE bytes) in a fixed order: error prefix with the command
// name, message-file location, profile path and section, the caller's text, then the failure
// detail. Each piece appears only when its flag or content asks for it.
void compose(unsigned flags, const char* format, va_list args, char* target)
{
    text_builder out{target, REPORT_SIZE};
    // text_builder appends to what is already there, so the target must start empty.
    target[0] = '\0';
    if (flags & RF_PREFIX)
        out.add(override_strings.error_prefix, tool_frame.command_name);
    if (flags & RF_MSGFILE)
        out.add("%s(%ld): Message file syntax error: ", msg_reader.path, msg_reader.line);
    if (flags & RF_PROFILE)
        out.add("%s: [%s]: ", profile_context.path ? profile_context.path : "",
                profile_context.section ? profile_context.section : "");
    if (format && *format)
        out.vadd(format, args);
    char detail[DETAIL_SIZE];
    // The EK_MASK bits of flags choose the detail kind, and EK_LAST takes the kind from
    // last_error.
    err_detail(flags, detail, sizeof detail);
    if (detail[0])
        out.add(out.used() ? ": %s" : "%s", detail);
}

// Prints straight to standard output, bypassing the log, window and pager. A failed write is
// recorded for the end-of-run check.
void print_plain(const char* format, ...) __attribute__((format(printf, 1, 2)));
void print_plain(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    if (std::vprintf(format, args) < 0)
        out_note_stdout();
    va_end(args);
}

}  // namespace

// Records a program error code for the next EK_LAST report and returns -1, so a caller can return
// its result directly.
int set_program_error(int code)
{
    last_error.kind = EK_PROGRAM;
    last_error.program_error = code;
    return -1;
}

// Also sets errno, because err_detail reads errno itself, not last_error, for EK_ERRNO.
int set_errno_error(int error_number)
{
    last_error.kind = EK_ERRNO;
    errno = error_number;
    return -1;
}

// RF_LOG_ONLY reports go to the log at once through a local buffer and leave the pending report
// alone. Other reports replace the pending report, which err_flush shows later. Either way, exit
// bits in flags end the run with that code.
void err_vreport(unsigned flags, const char* format, va_list args)
{
    if (flags & RF_LOG_ONLY) {
        char local[REPORT_SIZE];
        compose(flags, format, args, local);
        log_printf("%s\n", local);
    } else {
        compose(flags, format, args, pending_report.text);
        pending_report.not_shown = 1;
        // The exit bits also serve as the exit code the report stands for, even when they are
        // zero.
        pending_report.exit_code = static_cast<int>(flags & RF_EXIT_MASK);
    }
    // A nonzero code makes tool_exit flush the pending report before the process ends.
    if (flags & RF_EXIT_MASK)
        tool_exit(static_cast<int>(flags & RF_EXIT_MASK));
}

void err_report(unsigned flags, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    err_vreport(flags, format, args);
    va_end(args);
}

namespace {
void msg_report(unsigned flags, unsigned long number, va_list args)
{
    char format[MSG_TEXT_SIZE];
    // The catalog text is copied into a local buffer, cut to MSG_TEXT_SIZE, before it serves as
    // the format.
    copy_bounded(format, msg_get(number), sizeof format);
    err_vreport(flags, format, args);
}
}  // namespace

// Composes the catalog message with flags 0, so there is no prefix, message-file or profile part,
// and it never exits.
void err_msg(unsigned long number, ...)
{
    va_list args;
    va_start(args, number);
    // Pending only: the exit code is remembered, the program goes on.
    char format[MSG_TEXT_SIZE];
    copy_bounded(format, msg_get(number), sizeof format);
    compose(0, format, args, pending_report.text);
    pending_report.not_shown = 1;
    pending_report.exit_code = EXIT_ERROR;
    va_end(args);
}

// Works like err_msg but with the caller's flags, so it may log only, add a prefix or detail, or
// exit.
void err_msg_flags(unsigned flags, unsigned long number, ...)
{
    va_list args;
    va_start(args, number);
    msg_report(flags, number, args);
    va_end(args);
}

// Writes the decoded detail of the failure kind chosen by flags into out and returns it. When out
// is null it writes into a static buffer shared by all such calls. errno and the Windows last
// error are read once at entry and put back at the end, so catalog lookups and FormatMessageA
// cannot change what the caller sees.
const char* err_detail(unsigned flags, char* out, std::size_t size)
{
    static char shared[DETAIL_SIZE];
    if (out == nullptr) {
        out = shared;
        size = sizeof shared;
    }
    const int saved_errno = errno;
    const DWORD saved_last_error = GetLastError();
    unsigned kind = flags & EK_MASK;
    // EK_LAST defers to the recorded kind. If that is EK_LAST too, no detail is written.
    if (kind == EK_LAST)
        kind = last_error.kind & EK_MASK;
    if (kind == EK_LAST)
        kind = 0;
    // Never writes more than DETAIL_SIZE bytes, even into a larger caller buffer.
    text_builder b{out, size < DETAIL_SIZE ? size : DETAIL_SIZE};
    out[0] = '\0';
    char format[FORMAT_SIZE];
    char text[OS_TEXT_SIZE];
    switch (kind) {
    case EK_ERRNO:
        b.add(detail_format(MSG_DETAIL_ERRNO, "System error %d: %s", format), saved_errno,
              coded_text(MSG_ERRNO_TEXT_FIRST, saved_errno, "Undecoded system error", text));
        break;
    case EK_OSERROR:
        b.add(detail_format(MSG_DETAIL_OS_ERROR, "Operating system error %u: %s", format),
              static_cast<unsigned>(saved_last_error), os_error_text(saved_last_error, text, sizeof text));
        break;
    case EK_PROGRAM:
        b.add(detail_format(MSG_DETAIL_PROGRAM, "%s", format),
              coded_text(MSG_PROGRAM_ERROR_TEXT_FIRST, last_error.program_error, "Undecoded program error", text));
        break;
    case EK_DRIVER:
        b.add(detail_format(MSG_DETAIL_DRIVER, "Driver status 0x%02x: %s", format), last_error.srb_status,
              srb_status_name(last_error.srb_status));
        break;
    case EK_HOST:
        b.add(detail_format(MSG_DETAIL_HOST, "Host adapter status 0x%02x: %s", format), last_error.ha_status,
              hastat_name(last_error.ha_status));
        break;
    case EK_SCSI:
        scsi_detail(b);
        break;
    default:
        break;
    }
    // Restored so the caller sees the same errno and last error after the report as before it.
    errno = saved_errno;
    SetLastError(saved_last_error);
    return out;
}

// Prints the pending report wrapped to 76 columns, or to 70 indented by 6, then clears it unless
// EF_KEEP is set. On exit, a report already shown goes only to plain standard output, so the log
// does not get it twice. EF_LOG_ONLY sends it to the log alone, and otherwise out_printf sends it
// to both log and console.
void err_flush(unsigned display_flags)
{
    if (pending_report.text[0]) {
        const bool repeat = (display_flags & EF_EXIT) && !pending_report.not_shown;
        const int indent = (display_flags & EF_INDENT) ? 6 : 0;
        const int width = (display_flags & EF_INDENT) ? 70 : 76;
        void (*print)(const char*, ...) = repeat                              ? print_plain
                                          : (display_flags & EF_LOG_ONLY) ? log_printf
                                                                          : out_printf;
        char line[256];
        const char* cursor = pending_report.text;
        while (wrap_next(&cursor, width, line, sizeof line))
            print("%*s%s", indent, "", line);
        // With EF_SCREEN in screen mode, the final newline goes to the log alone, and only when
        // the report had not been shown before.
        if ((display_flags & EF_SCREEN) && screen.screen_mode) {
            if (pending_report.not_shown)
                log_printf("\n");
        } else {
            print("\n");
        }
        // Marks the text as shown, so a later flush on exit does not log it again.
        pending_report.not_shown = 0;
    }
    if (!(display_flags & EF_KEEP))
        pending_report.text[0] = '\0';
}

void set_exit_handler(exit_handler_fn handler)
{
    exit_handler = handler;
}

// Ends the screen and flushes any pending report when the code is nonzero. It then turns
// unreported write failures into EXIT_ERROR, logs the code, calls the exit handler if one is set,
// and exits. std::exit still runs if the handler returns.
void tool_exit(int code)
{
    screen_end();
    if (code != 0)
        err_flush(EF_EXIT);
    // Output that never arrived turns success into an error; checked again
    // after the last log line, which may be the write that fails.
    if (out_check_written() && code == 0)
        code = EXIT_ERROR;
    log_printf("exit(%d)\n", code);
    if (out_check_written() && code == 0)
        code = EXIT_ERROR;
    if (exit_handler)
        exit_handler(code);
    std::exit(code);
}

// Turns a Windows error code into one line of system text, in buffer or, when buffer is null or
// size is zero, in a static buffer. If the code has no message, it tries the text for the error
// FormatMessageA itself raised, then a fixed text.
char* os_error_text(unsigned code, char* buffer, std::size_t size)
{
    static char internal[OS_TEXT_SIZE];
    if (buffer == nullptr || size == 0) {
        buffer = internal;
        size = sizeof internal;
    }
    const DWORD n = static_cast<DWORD>(size);
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, buffer, n, nullptr) == 0 &&
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, GetLastError(), 0, buffer, n, nullptr) == 0)
        copy_bounded(buffer, "Unretrievable system error messge", size);
    // One line: inner line breaks become blanks, carriage returns and the
    // final line break go.
    std::size_t out = 0;
    std::size_t length = std::strlen(buffer);
    for (std::size_t i = 0; i < length; ++i) {
        char c = buffer[i];
        if (c == '\r')
            continue;
        if (c == '\n')
            c = (i + 1 == length || (i + 2 == length && buffer[i + 1] == '\r')) ? '\0' : ' ';
        if (c)
            buffer[out++] = c;
    }
    buffer[out] = '\0';
    return buffer;
}

// Prints a prefixed report with errno's text straight to stderr and the log, leaving the pending
// report untouched. out_check_written calls it for write failures, when the console channel itself
// may be what failed.
void err_msg_now(int error_number, unsigned long number, ...)
{
    char format[MSG_TEXT_SIZE];
    // Without an open catalog or without the entry, the fixed text becomes the format and the
    // inserts are ignored.
    const char* text = msg_reader.opened ? msg_find_into(number, format, sizeof format) : nullptr;
    char report[REPORT_SIZE];
    // compose reads errno for EK_ERRNO, so the error is stored there first.
    errno = error_number;
    va_list args;
    va_start(args, number);
    compose(RF_PREFIX | EK_ERRNO, text ? text : "Output not written", args, report);
    va_end(args);
    std::fprintf(stderr, "%s\n", report);
    log_printf("%s\n", report);
}

// Zeroes all reporting state: last error, pending report, pager, profile context, log and output.
// It closes the log file before its state is wiped, and clears stdout's error flag so an old
// failure is not found again.
void report_reset()
{
    std::memset(&last_error, 0, sizeof last_error);
    std::memset(&pending_report, 0, sizeof pending_report);
    std::memset(&pager_state, 0, sizeof pager_state);
    profile_context = {};
    log_close();
    std::memset(&log_state, 0, sizeof log_state);
    std::memset(&output_state, 0, sizeof output_state);
    std::clearerr(stdout);
}

namespace {
// Registers report_reset to run with the output layer's reset.
const state_reset_registration report_reset_registration(state_layer::output, report_reset);
}
