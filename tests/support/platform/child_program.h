// A built program run as a child process, the way a user or a calling script
// runs it: its arguments, environment, folder and where its output goes; its
// output read while it runs, a signal sent to it, its end waited for.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace fake {

struct ChildOptions {
    // Where a stream goes: read by the runner through a pipe, standard error
    // into that same pipe, left as this process has it, or a descriptor the
    // caller opened (and closes). None of them is -1, a failed open.
    static constexpr int kRead = -10;
    static constexpr int kWithOutput = -11;
    static constexpr int kInherited = -12;

    std::vector<std::string> environment;  // "NAME=value", over this process's environment
    std::filesystem::path folder;          // where it starts; empty: this process's folder
    int output = kRead;
    int errors = kWithOutput;
    bool keepInput = false;  // else standard input is /dev/null
};

class ChildProgram {
public:
    using Clock = std::chrono::steady_clock;

    // argv[0] is what the program is told its name is; path is what is started.
    ChildProgram(const std::string& path, std::vector<std::string> argv, const ChildOptions& options = {});
    // A program still running is killed (our own child, by its id).
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool started() const { return pid_ > 0; }
    // Reads until text has appeared or the time is up; whether it appeared.
    bool waitFor(const std::string& text, Clock::duration limit);
    // Whether the signal was sent.
    bool signal(int number) const;
    // Reads to the end and reaps the program; false when it has not ended in time.
    bool finish(Clock::duration limit);
    // Reads to the end and reaps the program, however long it takes.
    void finish();
    // Whether it has ended, without waiting.
    bool ended();

    const std::string& output() const { return output_; }
    // The exit status; -1 when a signal ended it (or it has not ended).
    int exitCode() const;
    int endingSignal() const;
    Clock::duration took() const { return took_; }

private:
    // False at the end of the output.
    bool readSome(Clock::time_point end);
    void reaped(int status);

    pid_t pid_ = -1;
    int out_ = -1;
    bool ended_ = false;
    int status_ = 0;
    std::string output_;
    Clock::time_point started_;
    Clock::duration took_{};
};

struct ProgramResult {
    int code;  // the exit status; -1 when a signal ended it or it never started
    std::string out;
};

// Runs the program to its end.
ProgramResult runProgram(const std::string& path, std::vector<std::string> argv, const ChildOptions& options = {});

}  // namespace fake
