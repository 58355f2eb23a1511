// Runs the built update tool (FIMBREL_BIN, defined by the target) as a child
// process on an emulated device set, as a calling script would.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/platform/child_program.h"

struct run_result {
    int code;
    std::string out;
};

// The settings that put fimbrel in dir on the device-set file dir/devices
// under the Windows family os ("nt" or "win9x").
inline fake::ChildOptions fimbrel_options(const std::filesystem::path& dir, const std::string& devices,
                                          const char* os = "nt")
{
    fake::ChildOptions options;
    options.environment = {"SCSI_HOSTS=emulated:" + (dir / devices).string(), std::string("SCSI_HOSTS_OS=") + os};
    options.folder = dir;
    return options;
}

inline std::vector<std::string> fimbrel_argv(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{FIMBREL_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// fimbrel with args: its exit code and standard output (standard error stays this process's).
inline run_result run_fimbrel(const std::filesystem::path& dir, const std::vector<std::string>& args,
                              const std::string& devices, const char* os)
{
    fake::ChildOptions options = fimbrel_options(dir, devices, os);
    options.errors = fake::ChildOptions::kInherited;
    options.keepInput = true;
    const fake::ProgramResult result = fake::runProgram(FIMBREL_BIN, fimbrel_argv(args), options);
    return {result.code, result.out};
}
