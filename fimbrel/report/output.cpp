// The console channel: into the full-screen window, through the pager, or
// plainly to standard output; the log always receives the same text first.
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/tool_state.h"
#include "console/screen.h"
#include "console/textutil.h"
#include "report/messages.h"
#include "report/msg.h"
#include "report/report.h"

pager_state_record pager_state;
output_state_record output_state;

namespace {

// Longest text one out_vprintf call produces. vsnprintf cuts off the rest.
constexpr std::size_t OUTPUT_SIZE = 4096;
constexpr int PAGE_LINES = 24;
constexpr int PAGE_COLUMNS = 80;
// Lines a space or Ctrl-D allows before the next prompt.
constexpr int GRANT_PAGE = 20;
constexpr std::size_t STATUS_SIZE = 80;
constexpr int CTRL_D = 4;

// Wraps text to the current window's inner width, or to 76 columns without a window, and writes it
// line by line.
void window_output(const char* text)
{
    int width = screen.current ? screen.current->inner_width : 76;
    char line[256];
    const char* cursor = text;
    cursor_show();
    while (wrap_next(&cursor, width, line, sizeof line))
        window_write(line);
}

// Waits for the operator's answer to the paging prompt: lines granted, or
// -1 to quit.
int pager_prompt()
{
    const char* prompt = override_strings.more_prompt;
    std::fputs(prompt, stdout);
    std::fflush(stdout);
    int granted = 0;
    // Other keys are ignored and the wait goes on.
    while (granted == 0) {
        int key = key_wait();
        if (key == ' ' || key == CTRL_D)
            granted = GRANT_PAGE;
        else if (key == KC_ENTER || key == 'j')
            granted = 1;
        else if (key == 'q' || key == 'Q' || key == KC_ESCAPE || key == KC_EOF)
            granted = -1;
    }
    // Blanks out the prompt and returns to column 0, so the next output starts where the prompt
    // was.
    std::printf("\r%*s\r", static_cast<int>(std::strlen(prompt)), "");
    std::fflush(stdout);
    return granted;
}

// Tracks the output column and counts a line at each newline or when the column reaches 80, where
// the terminal wraps. Tabs move to the next multiple of 8: column 5 goes to 8, and column 8 goes
// to 16.
void count_char(char c)
{
    int& col = pager_state.column;
    switch (c) {
    case '\a': break;
    case '\b': col = col > 0 ? col - 1 : 0; break;
    case '\t': col = (col / 8 + 1) * 8; break;
    case '\r': col = 0; break;
    default: ++col; break;
    }
    if (c == '\n' || col >= PAGE_COLUMNS) {
        ++pager_state.lines;
        col = 0;
    }
}

}  // namespace

void pager_setup(int paged)
{
    // Pages only when both input and output are terminals, since the prompt needs a key and a
    // visible page.
    pager_state.enabled = paged && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

void pager_write(const char* text)
{
    for (const char* p = text; *p; ++p) {
        std::fputc(*p, stdout);
        count_char(*p);
        if (pager_state.lines - pager_state.granted >= PAGE_LINES) {
            int granted = pager_prompt();
            // Quitting ends the whole run through tool_exit.
            if (granted < 0)
                tool_exit(EXIT_QUIT);
            pager_state.granted += granted;
        }
    }
    out_note_stdout();
}

// Formats once, logs the text, then sends it to just one of the window, the pager or stdout.
void out_vprintf(const char* format, va_list args)
{
    char text[OUTPUT_SIZE];
    std::vsnprintf(text, sizeof text, format, args);
    log_printf("%s", text);
    if (screen.screen_mode)
        window_output(text);
    else if (pager_state.enabled)
        pager_write(text);
    else if (std::fputs(text, stdout) < 0)
        out_note_stdout();
}

void out_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    out_vprintf(format, args);
    va_end(args);
}

void out_msg(unsigned long number, ...)
{
    char format[MSG_TEXT_SIZE];
    copy_bounded(format, msg_get(number), sizeof format);
    va_list args;
    va_start(args, number);
    out_vprintf(format, args);
    va_end(args);
}

void out_newline()
{
    out_printf("\n");
}

// Number 0 clears the status line: in screen mode an empty row is drawn, and otherwise nothing is
// printed. In screen mode the text is cut to 79 characters and also logged with the status row
// number. Outside it, the text goes through out_vprintf, with a newline added when one is missing.
void status_line(unsigned long number, ...)
{
    // Starts empty, so number 0 leaves an empty format.
    char format[MSG_TEXT_SIZE] = "";
    if (number)
        copy_bounded(format, msg_get(number), sizeof format);
    va_list args;
    va_start(args, number);
    if (screen.screen_mode) {
        char text[STATUS_SIZE] = "";
        if (number)
            std::vsnprintf(text, sizeof text, format, args);
        status_row_put(text);
        log_printf("line%d: %s%s", STATUS_ROW, text, std::strchr(text, '\n') ? "" : "\n");
    } else if (number) {
        out_vprintf(format, args);
        std::size_t n = std::strlen(format);
        if (n == 0 || format[n - 1] != '\n')
            out_newline();
    }
    va_end(args);
}

void status_row_put(const char* text)
{
    // The current attribute is put back so later drawing keeps its colors.
    unsigned saved = screen.attr;
    set_attr(ATTR_STATUS);
    put_field(STATUS_ROW, 0, text, screen_width());
    set_attr(saved);
    if (screen.backend)
        screen.backend->refresh();
}

void status_clear()
{
    status_line(0);
}

void out_set_file(const char* name) { copy_bounded(output_state.file, name ? name : "", sizeof output_state.file); }

void out_note_stdout()
{
    // Only the first stdout error is kept, and an errno of 0 is kept as EIO.
    if (std::ferror(stdout) && output_state.write_error == 0)
        output_state.write_error = errno != 0 ? errno : EIO;
}

// Flushes stdout, then reports each recorded write failure once, to stderr and the log. It returns
// whether stdout or the log ever failed. tool_exit calls it twice, and the write_reported flags
// keep each message from repeating.
bool out_check_written()
{
    if (std::fflush(stdout) != 0)
        out_note_stdout();
    if (output_state.write_error && !output_state.write_reported) {
        output_state.write_reported = 1;
        // A file name set through out_set_file is named in the message; otherwise standard output
        // is.
        if (output_state.file[0])
            err_msg_now(output_state.write_error, MSG_CANNOT_WRITE_FILE, output_state.file);
        else
            err_msg_now(output_state.write_error, MSG_CANNOT_WRITE_STDOUT);
    }
    if (log_state.write_error && !log_state.write_reported) {
        log_state.write_reported = 1;
        err_msg_now(log_state.write_error, MSG_CANNOT_WRITE_FILE, log_state.path);
    }
    return output_state.write_error != 0 || log_state.write_error != 0;
}
