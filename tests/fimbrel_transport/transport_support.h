// Shared set-up for the transport and device tests: the shipped catalog, a
// log in a scratch directory, a process end that throws, and a clean
// transport and device list per test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/state_reset.h"
#include "base/tool_state.h"
#include "enumerate/enumerate.h"
#include "enumerate/fwstate.h"
#include "platform/hosts.h"
#include "profile/devsection.h"
#include "profile/profile.h"
#include "report/msg.h"
#include "report/report.h"
#include "support/fimbrel/tool_exit.h"
#include "support/platform/case_scratch.h"
#include "transport/tapedev.h"
#include "transport/transport.h"

class TransportFixture : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::string log_path;

    void SetUp() override
    {
        dir = fake::caseScratchPath("fimbrel_dev_");
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        state_reset_all();
        set_exit_handler(throw_tool_exit);
        msg_load(FIMBREL_CATALOG);
        nt_platform = 1;
        transport_reset();  // again: the transport kind follows the platform
        log_path = (dir / "run.log").string();
        tool_options.log_file = log_path.c_str();
        log_set_file(log_path.c_str());
    }

    void TearDown() override
    {
        state_reset_all();
        set_exit_handler(nullptr);
        platform::resetHostsForTesting();
        std::filesystem::remove_all(dir);
    }

    std::string write(const std::string& name, const std::string& content)
    {
        std::filesystem::path p = dir / name;
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }

    // The log so far, one entry per line; the log is reopened for more.
    std::vector<std::string> log_lines()
    {
        log_close();
        std::vector<std::string> lines;
        {
            std::ifstream in(log_path);
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
        }  // closed before the removal: Windows removes no open file
        std::filesystem::remove(log_path);
        log_set_file(log_path.c_str());
        return lines;
    }

    // Lines that begin with one of the given prefixes, in order.
    std::vector<std::string> log_lines_starting(std::initializer_list<const char*> prefixes)
    {
        std::vector<std::string> kept;
        for (const std::string& line : log_lines())
            for (const char* p : prefixes)
                if (line.rfind(p, 0) == 0) {
                    kept.push_back(line);
                    break;
                }
        return kept;
    }

    // Loads a profile written into the scratch directory, as -i does.
    void load_profile(const std::string& text)
    {
        std::string p = write("fimbrel.ini", text);
        std::snprintf(tool_options.profile_file, sizeof tool_options.profile_file, "%s", p.c_str());
        prof_preload();
    }
};
