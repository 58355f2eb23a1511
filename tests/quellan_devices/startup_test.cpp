// Start-up: the platform code, the transport for it and the three ways it ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandEngine.h"
#include "device_set.h"
#include "devices/DeviceList.h"
#include "drive/TapeDriveOperations.h"
#include "startup/DiagnosticsApplication.h"
#include "support/quellan/operator_fakes.h"

namespace {

// Checks how DiagnosticsApplication starts up. It covers how PlatformCodeFrom turns OS version
// data into a platform code, how NT (code 2) finds devices through the pass-through walk and win9x
// (code 1) through ASPI, and how start-up ends in DevicesFound, UnsupportedSystem, AspiUnavailable
// or NoDevices. StartupTest builds the application on a fake dialog and a fake beeper, and reads
// the messages shown from FakeMessages. Each test loads an emulated set first, choosing the OS
// through Load's second argument.
struct PlatformCase {
    DWORD platformId;
    DWORD major;
    int code;
};

// Only dwPlatformId decides the code. NT gives 2 at major 4 and 10 alike, WINDOWS gives 1, and
// Win32s or the unknown id 3 give 0.
TEST(PlatformCodeTest, FollowsThePlatformIdOnly)
{
    const PlatformCase cases[] = {
        {VER_PLATFORM_WIN32_NT, 4, 2},      {VER_PLATFORM_WIN32_NT, 10, 2}, {VER_PLATFORM_WIN32_WINDOWS, 4, 1},
        {VER_PLATFORM_WIN32s, 3, 0},        {3, 4, 0},
    };
    for (const PlatformCase& c : cases) {
        OSVERSIONINFOA version{};
        version.dwOSVersionInfoSize = sizeof version;
        version.dwPlatformId = c.platformId;
        version.dwMajorVersion = c.major;
        EXPECT_EQ(PlatformCodeFrom(version), c.code) << "platform id " << c.platformId;
    }
}

class StartupTest : public EmulatedDeviceSet {
protected:
    FakeDialogs dialogs;
    FakeBeeper beeper;
    FakeMessages messages;
    DiagnosticsApplication application{dialogs, beeper};
};

// The claimed lto2 comes first as TAPE0 and the unclaimed dds4 second. There is one page per
// device, and the engine starts on the first device.
TEST_F(StartupTest, NtFindsTheDevicesThroughThePassThroughWalk)
{
    Load(Port(0) + Unit("0:0:2:0", "lto2", "claimed = Tape0") + Unit("0:0:3:0", "dds4"));
    EXPECT_EQ(application.InitInstance(messages), StartupResult::DevicesFound);
    EXPECT_EQ(application.PlatformCode(), 2);
    EXPECT_TRUE(messages.shown.empty());
    ASSERT_EQ(application.Devices()->Count(), 2);
    EXPECT_STREQ(application.Devices()->Get(0)->Name().CStr(), "TAPE0");
    EXPECT_EQ(application.PageCount(), 2);
    // The engine reaches the drive operations, which write the device header.
    ASSERT_NE(application.Engine(), nullptr);
    EXPECT_EQ(application.Engine()->CurrentDrive(), application.Devices()->Get(0));
}

// The same set under win9x lists in address order, so the dds4 at target 3 is second.
TEST_F(StartupTest, Win9xFindsTheSameDevicesThroughAspi)
{
    Load(Port(0) + Unit("0:0:2:0", "lto2", "claimed = Tape0") + Unit("0:0:3:0", "dds4"), "win9x");
    EXPECT_EQ(application.InitInstance(messages), StartupResult::DevicesFound);
    EXPECT_EQ(application.PlatformCode(), 1);
    ASSERT_EQ(application.Devices()->Count(), 2);
    EXPECT_EQ(application.Devices()->Get(1)->Family(), DriveFamily::Dds4);
}

TEST_F(StartupTest, UnsupportedSystemShowsTheSupportedSystems)
{
    Load(Port(0) + Unit("0:0:2:0", "lto2"));
    // Platform code 0 is passed straight to Start, which stops before any device list or engine
    // exists.
    EXPECT_EQ(application.Start(0, messages), StartupResult::UnsupportedSystem);
    EXPECT_EQ(messages.shown, (std::vector<std::string>{"Supported operating systems: Windows98/NT/2000"}));
    EXPECT_EQ(application.Devices(), nullptr);
    EXPECT_EQ(application.Engine(), nullptr);
}

TEST_F(StartupTest, Win9xWithoutAnAspiAdapterEndsSilently)
{
    // An empty set under win9x has no adapter, and this ending shows no message.
    Load("", "win9x");
    EXPECT_EQ(application.InitInstance(messages), StartupResult::AspiUnavailable);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(application.Engine(), nullptr);
}

TEST_F(StartupTest, OnlyUnsupportedDevicesShowTheNoDevicesMessage)
{
    Load(Port(0) + Unit("0:0:1:0", "other-maker", "claimed = Tape0") + Unit("0:0:2:0", "dat-autoloader") +
         Unit("0:0:3:0", "dds-unsupported"));
    EXPECT_EQ(application.InitInstance(messages), StartupResult::NoDevices);
    EXPECT_EQ(messages.shown,
              (std::vector<std::string>{"No supported tape devices were found attached to this machine.  Please check "
                                        "the device support list and/or verify that devices are properly installed, "
                                        "powered on, etc."}));
}

// Clearing the family after start-up drops the page count to 0, so pages follow the family at the
// time PageCount is asked.
TEST_F(StartupTest, ADeviceOfNoKnownFamilyGetsNoPage)
{
    Load(Port(0) + Unit("0:0:2:0", "lto2", "claimed = Tape0"));
    ASSERT_EQ(application.InitInstance(messages), StartupResult::DevicesFound);
    application.Devices()->Get(0)->SetFamily(DriveFamily::None);
    EXPECT_EQ(application.PageCount(), 0);
}

}  // namespace
