/*
 * Writes the run log. log_set_file chooses the path, with a leading '+' meaning append. The file
 * is opened lazily on the first write and reopened in append mode after a close. Every write is
 * flushed at once, and the first failure of a write or close is kept in log_state.write_error for
 * the end of the run. errno and the Windows last error survive every log call. A failed open is
 * not retried until log_set_file is called again.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "console/textutil.h"
#include "platform/win32.h"
#include "report/msg.h"
#include "report/report.h"

log_state_record log_state;

namespace {

// Keeps errno and the Windows last error across logging, so a caller can log
// before it reports the failure.
struct error_keeper {
    // Captured at construction, before log_open or any write can change them.
    int saved_errno = errno;
    DWORD saved_last_error = GetLastError();
    ~error_keeper()
    {
        errno = saved_errno;
        SetLastError(saved_last_error);
    }
};

}  // namespace

void log_set_file(const char* name)
{
    log_close();
    log_state.name = name;
    log_state.failed = 0;
    log_state.append = 0;
    log_state.path[0] = '\0';
    if (name == nullptr)
        return;
    // Example: "+run.log" appends to run.log, while "run.log" truncates it on the first open.
    log_state.append = name[0] == '+';
    copy_bounded(log_state.path, name + (name[0] == '+'), sizeof log_state.path);
}

int log_open()
{
    if (log_state.file)
        return 0;
    // failed stops repeated attempts after an open has failed.
    if (log_state.name == nullptr || log_state.path[0] == '\0' || log_state.failed)
        return -1;
    log_state.file = std::fopen(log_state.path, log_state.append ? "a" : "w");
    if (log_state.file == nullptr) {
        log_state.failed = 1;
        return -1;
    }
    // log_state.buffer becomes the stream buffer, so it must stay in place while the file is open.
    std::setvbuf(log_state.file, log_state.buffer, _IOFBF, sizeof log_state.buffer);
    log_state.append = 1;   // a reopening after a close continues the file
    return 0;
}

namespace {

// The first write that failed is what the end of the run reports.
void note_log_error(int error)
{
    // An error of 0 still counts as a failure and is kept as EIO.
    if (log_state.write_error == 0)
        log_state.write_error = error != 0 ? error : EIO;
}

}  // namespace

void log_close()
{
    if (log_state.file) {
        if (std::fclose(log_state.file) != 0)
            note_log_error(errno);
        log_state.file = nullptr;
    }
}

void log_vprintf(const char* format, va_list args)
{
    error_keeper keep;
    if (log_open() < 0)
        return;
    // Until log_state is reset, one newline is written before the first text, so appended output
    // starts on its own line.
    if (!log_state.written) {
        std::fputc('\n', log_state.file);
        log_state.written = 1;
    }
    std::vfprintf(log_state.file, format, args);
    // clearerr lets later writes be checked afresh, though only the first error is kept.
    if (std::fflush(log_state.file) != 0 || std::ferror(log_state.file)) {
        note_log_error(errno);
        std::clearerr(log_state.file);
    }
}

void log_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    log_vprintf(format, args);
    va_end(args);
}

void log_msg(unsigned long number, ...)
{
    char format[MSG_TEXT_SIZE];
    copy_bounded(format, msg_get(number), sizeof format);
    va_list args;
    va_start(args, number);
    log_vprintf(format, args);
    va_end(args);
}
