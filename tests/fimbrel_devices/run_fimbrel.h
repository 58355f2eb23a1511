// Runs the built update tool as a child process on an emulated device set, as
// a calling script would: standard output and exit code.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

struct run_result {
    int code;
    std::string out;
};

// fimbrel with args, started in dir with the device-set file dir/devices and
// the Windows family os ("nt" or "win9x").
inline run_result run_fimbrel(const std::filesystem::path& dir, const std::vector<std::string>& args,
                              const std::string& devices, const char* os)
{
    int out_pipe[2];
    if (::pipe(out_pipe) != 0)
        return {-1, ""};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out_pipe[1], 1);
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        ::setenv("SCSI_HOSTS", ("emulated:" + (dir / devices).string()).c_str(), 1);
        ::setenv("SCSI_HOSTS_OS", os, 1);
        if (::chdir(dir.c_str()) != 0)
            ::_exit(126);
        std::vector<char*> argv{const_cast<char*>(FIMBREL_BIN)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(FIMBREL_BIN, argv.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out_pipe[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(out_pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}
