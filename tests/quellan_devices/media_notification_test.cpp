// Opening a record: the handle, and switching media-change notification off
// through the setup library where it exists (a stand-in library here).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device_set.h"
#include "devices/TapeDevice.h"
#include "platform/modules.h"

namespace {

// The tape interfaces the stand-in setup library reports, by device path.
std::vector<std::string> g_interfaces;
int g_destroyed = 0;
void* const kInfoSet = reinterpret_cast<void*>(0x5E7);

// Returns the marker set only when flags equal 0x12; any other flags get null.
void* ClassDevs(const void*, const char*, void*, DWORD flags) { return flags == 0x12 ? kInfoSet : nullptr; }

BOOL EnumInterfaces(void* set, void*, const void*, DWORD index, void*)
{
    return set == kInfoSet && index < g_interfaces.size();
}

// The detail is the size field followed by the device path.
BOOL InterfaceDetail(void*, void* data, void* detail, DWORD size, DWORD* required, void*)
{
    (void)data;
    // The index is static, so it carries over across calls and across tests. It advances only when
    // a detail is filled, so the size query and the fill after it describe the same path. The
    // modulo keeps the index within g_interfaces.
    static DWORD index = 0;
    const std::string& path = g_interfaces.at(index % g_interfaces.size());
    // For the path \\.\Tape0, which is nine characters, needed is sizeof(DWORD) + 9 + 1 for the
    // terminator.
    const DWORD needed = DWORD(sizeof(DWORD) + path.size() + 1);
    if (detail == nullptr) {
        *required = needed;
        return FALSE;
    }
    if (size < needed) {
        return FALSE;
    }
    std::memcpy(static_cast<char*>(detail) + sizeof(DWORD), path.c_str(), path.size() + 1);
    ++index;
    return TRUE;
}

BOOL DestroyList(void*)
{
    ++g_destroyed;
    return TRUE;
}

FARPROC Proc(auto* function) { return reinterpret_cast<FARPROC>(function); }

class OpenTest : public EmulatedDeviceSet {
protected:
    void SetUp() override
    {
        Load(Port(0) + Unit("0:0:2:0", "lto2", "claimed = Tape0") + Unit("0:0:3:0", "dds4", "claimed = Tape1"));
        g_destroyed = 0;
    }
    void TearDown() override
    {
        platform::unregisterModuleForTesting("setupapi.dll");
        EmulatedDeviceSet::TearDown();
    }
    void InstallSetupLibrary(bool complete)
    {
        platform::ProcTable procs = {{"SetupDiGetClassDevsA", Proc(&ClassDevs)},
                                     {"SetupDiEnumDeviceInterfaces", Proc(&EnumInterfaces)},
                                     {"SetupDiGetDeviceInterfaceDetailA", Proc(&InterfaceDetail)}};
        if (complete) {
            procs.push_back({"SetupDiDestroyDeviceInfoList", Proc(&DestroyList)});
        }
        platform::registerModuleForTesting("setupapi.dll", procs);
    }
};

TEST_F(OpenTest, OpensTheClassDeviceAndRemembersItsName)
{
    TapeDevice device;
    EXPECT_TRUE(device.Open("TAPE1"));
    EXPECT_NE(device.Handle(), nullptr);
    EXPECT_STREQ(device.Name().CStr(), "TAPE1");
    // Without the setup library the notification step finds nothing.
    EXPECT_EQ(device.SetupModule(), nullptr);
    EXPECT_EQ(device.NotifyHandle(), nullptr);
}

TEST_F(OpenTest, AMissingDeviceFails)
{
    TapeDevice device;
    EXPECT_FALSE(device.Open("TAPE2"));
    EXPECT_EQ(device.Handle(), nullptr);
}

TEST_F(OpenTest, HoldsEveryTapeInterfaceWithNotificationOff)
{
    g_interfaces = {"\\\\.\\Tape0", "\\\\.\\Tape1"};
    InstallSetupLibrary(true);
    TapeDevice device;
    EXPECT_TRUE(device.Open("TAPE0"));
    EXPECT_NE(device.SetupModule(), nullptr);
    EXPECT_NE(device.NotifyHandle(), nullptr);
    EXPECT_EQ(g_destroyed, 1);
}

// Tape7 is not in the device set, so the interface cannot be opened and no notification handle is
// kept, yet the info set is still released once.
TEST_F(OpenTest, AnInterfaceThatCannotBeOpenedEndsTheStep)
{
    g_interfaces = {"\\\\.\\Tape7"};
    InstallSetupLibrary(true);
    TapeDevice device;
    EXPECT_TRUE(device.Open("TAPE0"));
    EXPECT_EQ(device.NotifyHandle(), nullptr);
    EXPECT_EQ(g_destroyed, 1);
}

// Without SetupDiDestroyDeviceInfoList registered, the step is skipped as a whole, so g_destroyed
// stays 0.
TEST_F(OpenTest, AMissingEntryPointSkipsTheStep)
{
    g_interfaces = {"\\\\.\\Tape0"};
    InstallSetupLibrary(false);
    TapeDevice device;
    EXPECT_TRUE(device.Open("TAPE0"));
    EXPECT_EQ(device.NotifyHandle(), nullptr);
    EXPECT_EQ(g_destroyed, 0);
}

TEST_F(OpenTest, Windows9xSkipsTheStep)
{
    setenv("SCSI_HOSTS_OS", "win9x", 1);
    g_interfaces = {"\\\\.\\Tape0"};
    InstallSetupLibrary(true);
    TapeDevice device;
    EXPECT_TRUE(device.Open("TAPE0"));
    EXPECT_EQ(device.SetupModule(), nullptr);
}

}  // namespace
