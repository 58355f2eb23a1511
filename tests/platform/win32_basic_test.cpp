/*
 * Checks the Win32 layer's answers about the system and the process. GetVersionExA takes its
 * platform id from the SCSI_HOSTS_OS environment variable: unset and "nt" both report NT, "win9x"
 * reports the Windows 9x platform, and a structure whose stated size is too small is refused.
 * GetModuleFileNameA gives this test executable's path and truncates it to the buffer.
 * FormatMessageA gives the system text for a known code and fails on an unknown code or a short
 * buffer.
 */
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct OsCase {
    const char* setting;  // nullptr: unset
    DWORD platformId;
};

class VersionTest : public ::testing::TestWithParam<OsCase> {};

TEST_P(VersionTest, ReportsPlatformFromSetting)
{
    const OsCase& c = GetParam();
    // The variable is set or removed before the call and removed again at the end, so other tests
    // see the unset default.
    if (c.setting)
        setenv("SCSI_HOSTS_OS", c.setting, 1);
    else
        unsetenv("SCSI_HOSTS_OS");
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, c.platformId);
    unsetenv("SCSI_HOSTS_OS");
}

INSTANTIATE_TEST_SUITE_P(Settings, VersionTest,
                         ::testing::Values(OsCase{nullptr, VER_PLATFORM_WIN32_NT},
                                           OsCase{"nt", VER_PLATFORM_WIN32_NT},
                                           OsCase{"win9x", VER_PLATFORM_WIN32_WINDOWS}));

TEST(Version, RefusesShortStructure)
{
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = 20;
    EXPECT_FALSE(GetVersionExA(&info));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

TEST(ModuleFileName, NamesThisExecutableAndTruncatesToBuffer)
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    ASSERT_GT(n, 0u);
    EXPECT_NE(std::string(path).find("platform_tests"), std::string::npos);

    char small[5];
    // A 5-byte buffer gets 4 characters and the terminator; the return equals the buffer size, and
    // the last error says the buffer was too small.
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 5u);
    EXPECT_EQ(std::strlen(small), 4u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

TEST(FormatMessage, GivesSystemTextOrFails)
{
    char text[256];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_SHARING_VIOLATION, 0, text,
                             sizeof text, nullptr);
    ASSERT_GT(n, 0u);
    EXPECT_STREQ(text,
                 "The process cannot access the file because it is being used by another process.\r\n");
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0xDEAD, 0, text, sizeof text, nullptr), 0u);
    // A 10-byte buffer cannot hold the message, so the call fails with 0 instead of giving part of
    // it.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_SHARING_VIOLATION, 0, text, 10,
                             nullptr),
              0u);
}

}  // namespace
