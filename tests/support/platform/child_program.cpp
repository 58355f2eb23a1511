/*
 * Starts a program with fork and execve, routing its standard input, output and error as the
 * options say, and keeps the read end of a pipe when the output is to be read. waitFor and both
 * finish overloads collect that pipe into output_. finish and ended reap the program with waitpid
 * and record its status and run time through reaped. exitCode and endingSignal only give real
 * values after it has been reaped. The destructor kills and reaps a program still running and
 * closes the pipe.
 */
#include "support/platform/child_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

extern char** environ;

namespace fake {
namespace {

// This process's environment with the caller's settings over it.
std::vector<std::string> childEnvironment(const std::vector<std::string>& settings)
{
    // The name is everything before the first '='; an entry without '=' counts whole as its name.
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string name = nameOf(*entry);
        // An inherited variable is dropped when any setting has the same name, so a setting
        // replaces it rather than appearing twice; PATH=/a in the settings drops this process's
        // PATH.
        const bool replaced =
            std::any_of(settings.begin(), settings.end(), [&](const std::string& s) { return nameOf(s) == name; });
        if (!replaced)
            merged.emplace_back(*entry);
    }
    merged.insert(merged.end(), settings.begin(), settings.end());
    return merged;
}

// The pointers point into texts, which must stay alive and unchanged while they are used. The list
// ends with nullptr, as execve requires.
std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildProgram::ChildProgram(const std::string& path, std::vector<std::string> argv, const ChildOptions& options)
{
    // Everything the child needs is made before the fork: after it, only the
    // calls that are safe in a copy of a threaded process.
    std::vector<std::string> environment = childEnvironment(options.environment);
    std::vector<char*> argPointers = pointersTo(argv);
    std::vector<char*> envPointers = pointersTo(environment);
    const std::string folder = options.folder.string();
    int pipeFds[2] = {-1, -1};
    const bool reading = options.output == ChildOptions::kRead;
    // A failed pipe returns with pid_ still -1, so started() is false.
    if (reading && ::pipe(pipeFds) != 0)
        return;
    const int output = reading ? pipeFds[1] : options.output;
    // The clock starts just before the fork, so took() covers the whole run.
    started_ = Clock::now();
    pid_ = ::fork();
    if (pid_ == 0) {
        if (!options.keepInput) {
            const int none = ::open("/dev/null", O_RDONLY);
            ::dup2(none, 0);
        }
        ::dup2(output, 1);
        if (options.errors == ChildOptions::kWithOutput)
            ::dup2(output, 2);
        else if (options.errors >= 0)
            ::dup2(options.errors, 2);
        if (reading)
            ::close(pipeFds[0]);
        // The exit codes 126 and 127 mark a failed change of folder and a failed exec, since the
        // child has no other way to report them.
        if (!folder.empty() && ::chdir(folder.c_str()) != 0)
            ::_exit(126);
        ::execve(path.c_str(), argPointers.data(), envPointers.data());
        ::_exit(127);
    }
    // The parent closes its write end so that reads see end of file once the child closes its own;
    // otherwise read would never return 0.
    if (reading) {
        ::close(pipeFds[1]);
        out_ = pipeFds[0];
    }
}

ChildProgram::~ChildProgram()
{
    // Only a program not yet reaped is killed, because a reaped id may belong to another process.
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0)
        ::close(out_);
}

bool ChildProgram::waitFor(const std::string& text, Clock::duration limit)
{
    const auto end = Clock::now() + limit;
    while (output_.find(text) == std::string::npos) {
        // Stops at the deadline or at the end of output, then reports whether the text arrived
        // anyway.
        if (Clock::now() >= end || !readSome(end))
            return output_.find(text) != std::string::npos;
    }
    return true;
}

bool ChildProgram::signal(int number) const { return pid_ > 0 && ::kill(pid_, number) == 0; }

bool ChildProgram::finish(Clock::duration limit)
{
    const auto end = Clock::now() + limit;
    // Reads until the end of output or the deadline, then checks for the exit every 20 ms.
    while (Clock::now() < end && readSome(end)) {
    }
    while (Clock::now() < end) {
        if (ended())
            return true;
        ::usleep(20000);
    }
    return false;
}

void ChildProgram::finish()
{
    if (pid_ <= 0 || ended_)
        return;
    char buffer[4096];
    // Reads to the end of output before waiting, so a child blocked on a full pipe cannot hold up
    // waitpid.
    for (ssize_t n; out_ >= 0 && (n = ::read(out_, buffer, sizeof buffer)) > 0;)
        output_.append(buffer, std::size_t(n));
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped(status);
}

bool ChildProgram::ended()
{
    if (ended_)
        return true;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child is still running.
    if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) != pid_)
        return false;
    reaped(status);
    return true;
}

void ChildProgram::reaped(int status)
{
    status_ = status;
    ended_ = true;
    took_ = Clock::now() - started_;
}

int ChildProgram::exitCode() const { return ended_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

int ChildProgram::endingSignal() const { return ended_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

bool ChildProgram::readSome(Clock::time_point end)
{
    if (out_ < 0)
        return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd pfd{out_, POLLIN, 0};
    // A negative time left becomes 0, so poll returns at once. A poll timeout or error counts as
    // not yet at the end, leaving callers to stop on their own deadline.
    if (::poll(&pfd, 1, int(std::max<long long>(left, 0))) <= 0)
        return true;
    char buffer[4096];
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    output_.append(buffer, std::size_t(n));
    return true;
}

ProgramResult runProgram(const std::string& path, std::vector<std::string> argv, const ChildOptions& options)
{
    ChildProgram program(path, std::move(argv), options);
    // A failed pipe or fork leaves pid_ at or below 0, and the run is then reported with code -1.
    if (!program.started())
        return {-1, ""};
    program.finish();
    return {program.exitCode(), program.output()};
}

}  // namespace fake
