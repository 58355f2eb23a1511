// The update tool's end of the process as an exception: a test (or a fuzz
// input) installs throw_tool_exit with set_exit_handler, sees the exit code
// and goes on.
#pragma once

struct tool_exit_thrown {
    int code;
};

[[noreturn]] inline void throw_tool_exit(int code) { throw tool_exit_thrown{code}; }
