// An emulated device set for one test: the file is written to a temporary
// folder, SCSI_HOSTS points at it, and everything is undone afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/hosts.h"
#include "platform/virtual_clock.h"
#include "support/platform/case_scratch.h"

// Gives each test its own emulated device set. Load writes the text to a fresh scratch file ending
// in .devices, points SCSI_HOSTS at it as "emulated:" plus the path, and sets SCSI_HOSTS_OS ("nt"
// unless told otherwise). It then reloads the hosts and fails if loading reported errors. TearDown
// clears both variables, reloads again and deletes the file, so no set carries into the next test.
// A virtual clock stays installed for the fixture's lifetime. Port and Unit build the bracketed
// sections of the set's text.
class EmulatedDeviceSet : public testing::Test {
protected:
    void Load(const std::string& text, const char* os = "nt")
    {
        path_ = fake::caseScratchPath("quellan-devices-");
        path_ += ".devices";
        std::ofstream(path_) << text;
        setenv("SCSI_HOSTS", ("emulated:" + path_.string()).c_str(), 1);
        setenv("SCSI_HOSTS_OS", os, 1);
        platform::resetHostsForTesting();
        const auto errors = platform::hostLoadErrors();
        ASSERT_TRUE(errors.empty()) << errors.front();
    }
    void TearDown() override
    {
        unsetenv("SCSI_HOSTS");
        unsetenv("SCSI_HOSTS_OS");
        platform::resetHostsForTesting();
        if (!path_.empty()) {
            std::filesystem::remove(path_);
        }
    }

    platform::VirtualClock clock;
    platform::ScopedClock installed{clock};

private:
    std::filesystem::path path_;
};

inline std::string Port(int number, const char* driver = "aic78xx", const char* busType = "scsi")
{
    return "[port " + std::to_string(number) + "]\ndriver = " + driver + "\nbus-type = " + busType + "\n\n";
}

inline std::string Unit(const char* address, const char* personality, const std::string& more = "")
{
    return std::string("[unit ") + address + "]\npersonality = " + personality + "\n" + more + "\n";
}
