// Both transports against a device set of the emulator, chosen through SCSI_HOSTS.
#include "devices/TapeDevice.h"
#include "platform/hosts.h"
#include "platform/scsi_port.h"
#include "platform/virtual_clock.h"
#include "transport/AspiTransport.h"
#include "transport/PassThroughTransport.h"
#include "transport_cdbs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Runs PassThroughTransport and AspiTransport against device sets loaded by the emulator. SetUp
// writes or copies a set file into the temp directory, names it in SCSI_HOSTS as emulated:<path>,
// and calls resetHostsForTesting so the platform reloads its hosts. TearDown unsets the variable,
// resets again and deletes the file. EmulatedSet holds one LTO2 unit at 0:0:4:0 that both
// transports must reach, pass-through by class device name and ASPI by address. DemoSet copies the
// demo devices file and checks class devices, the registry device map, a port's inquiry table and
// the ASPI adapters.
class EmulatedSet : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the file name keeps concurrent test processes from sharing one set
        // file.
        path = std::filesystem::temp_directory_path() /
               ("transport-set-" + std::to_string(::getpid()) + ".set");
        std::ofstream(path) << "[port 0]\n"
                               "driver = aic78xx\n"
                               "\n"
                               "[unit 0:0:4:0]\n"
                               "personality = lto2\n"
                               "claimed = Tape0\n";
        // The final 1 overwrites any SCSI_HOSTS value already set.
        setenv("SCSI_HOSTS", ("emulated:" + path.string()).c_str(), 1);
        platform::resetHostsForTesting();
        // gtest evaluates the streamed message only on failure, so index 0 is read only when the
        // error list is not empty.
        ASSERT_TRUE(platform::hostLoadErrors().empty()) << platform::hostLoadErrors()[0];
    }
    void TearDown() override
    {
        unsetenv("SCSI_HOSTS");
        platform::resetHostsForTesting();
        std::filesystem::remove(path);
    }

    // Bytes 8 to 31 of standard inquiry data are the 8-byte vendor and 16-byte product fields,
    // read here as one 24-character string.
    std::string vendorAndProduct(const std::uint8_t* inquiry) { return std::string(inquiry + 8, inquiry + 32); }

    std::filesystem::path path;
};

TEST_F(EmulatedSet, PassThroughReadsTheDrivesInquiry)
{
    TapeDevice device;
    // \\.\TAPE0 opens the class device of the unit claimed as Tape0.
    device.SetHandle(CreateFileA("\\\\.\\TAPE0", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(device.Handle(), INVALID_HANDLE_VALUE);
    PassThroughTransport transport;
    std::uint8_t inquiry[36];
    ASSERT_TRUE(transport.ExecuteDataIn(device, kInquiry, 6, inquiry, 36));
    // The low five bits are the peripheral device type; 1 is a sequential-access device.
    EXPECT_EQ(inquiry[0] & 0x1F, 1);
    EXPECT_EQ(vendorAndProduct(inquiry), "ORVANDELULTRIUM 2-SCSI  ");
    std::int32_t port, bus, target, lun;
    // The address comes from the handle alone and must match the unit's 0:0:4:0 entry.
    ASSERT_TRUE(transport.GetAddress(device.Handle(), &port, &bus, &target, &lun));
    EXPECT_EQ(target, 4);
    CloseHandle(device.Handle());
}

TEST_F(EmulatedSet, AspiReachesTheSameDrive)
{
    platform::VirtualClock clock;
    platform::ScopedClock installed(clock);
    AspiTransport transport;
    ASSERT_TRUE(transport.Initialize());
    ASSERT_EQ(transport.GetAdapterCount(), 1);
    std::int32_t targets = 0;
    ASSERT_TRUE(transport.InquireAdapter(0, &targets));
    // The single port reports 8 targets.
    EXPECT_EQ(targets, 8);
    TapeDevice device;
    device.SetAddress(0, 0, 4, 0);
    std::uint8_t inquiry[36] = {};
    ASSERT_TRUE(transport.ExecuteDataIn(device, kInquiry, 6, inquiry, 36));
    EXPECT_EQ(vendorAndProduct(inquiry), "ORVANDELULTRIUM 2-SCSI  ");

    device.SetAddress(0, 0, 5, 0);  // nothing there
    EXPECT_FALSE(transport.ExecuteDataIn(device, kInquiry, 6, inquiry, 36));
}

// The demo set as both discovery walks see it: class devices, the device map, the
// ports' inquiry tables and the ASPI adapters.
class DemoSet : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = std::filesystem::temp_directory_path() / ("demo-" + std::to_string(::getpid()) + ".devices");
        // Overwrites any copy left by an earlier run with the same process id.
        std::filesystem::copy_file(DEMO_DEVICES, path, std::filesystem::copy_options::overwrite_existing);
        setenv("SCSI_HOSTS", ("emulated:" + path.string()).c_str(), 1);
        platform::resetHostsForTesting();
        ASSERT_TRUE(platform::hostLoadErrors().empty()) << platform::hostLoadErrors()[0];
    }
    void TearDown() override
    {
        unsetenv("SCSI_HOSTS");
        platform::resetHostsForTesting();
        std::filesystem::remove(path);
    }

    HANDLE open(const std::string& name)
    {
        return CreateFileA(("\\\\.\\" + name).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    }

    std::filesystem::path path;
};

TEST_F(DemoSet, ClassDevicesAreNumberedWithoutGapsAndTheBridgedOneHasNoAddress)
{
    PassThroughTransport transport;
    for (const char* name : {"TAPE0", "TAPE1", "TAPE2", "TAPE3", "CHANGER0"}) {
        TapeDevice device;
        device.SetHandle(open(name));
        ASSERT_NE(device.Handle(), INVALID_HANDLE_VALUE) << name;
        std::uint8_t inquiry[36];
        EXPECT_TRUE(transport.ExecuteDataIn(device, kInquiry, 6, inquiry, 36)) << name;
        std::int32_t port = -1, bus = -1, target = -1, lun = -1;
        // Every name except TAPE3, the bridged device, must report an address.
        EXPECT_EQ(transport.GetAddress(device.Handle(), &port, &bus, &target, &lun), std::string(name) != "TAPE3") << name;
        CloseHandle(device.Handle());
    }
    // TAPE4 and CHANGER1 must not open, so numbering stops right after the last device of each
    // kind.
    EXPECT_EQ(open("TAPE4"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(open("CHANGER1"), INVALID_HANDLE_VALUE);
}

TEST_F(DemoSet, DeviceMapAndInquiryTablesListEveryPortAndUnit)
{
    HKEY scsi = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\scsi", 0, KEY_READ, &scsi), ERROR_SUCCESS);
    int ports = 0;
    char name[64];
    // RegEnumKeyExA takes the buffer size in and writes the name length out, so the size is reset
    // before each call.
    DWORD size = sizeof name;
    while (RegEnumKeyExA(scsi, DWORD(ports), name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
        // Compares the first nine characters, the Scsi Port prefix of each subkey.
        EXPECT_EQ(std::string(name, 9), "Scsi Port");
        ++ports;
        size = sizeof name;
    }
    RegCloseKey(scsi);
    EXPECT_EQ(ports, 3);

    HANDLE port0 = open("Scsi0:");
    // Aligned to 8 so that the SCSI_ADAPTER_BUS_INFO and SCSI_INQUIRY_DATA casts read aligned
    // memory.
    alignas(8) std::uint8_t buffer[8192];
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(port0, IOCTL_SCSI_GET_INQUIRY_DATA, nullptr, 0, buffer, sizeof buffer, &returned,
                                nullptr));
    CloseHandle(port0);
    const auto* info = reinterpret_cast<const SCSI_ADAPTER_BUS_INFO*>(buffer);
    ASSERT_EQ(info->NumberOfBuses, 1);
    std::vector<std::pair<int, int>> targets;  // target, claimed
    // Walks bus 0's inquiry records through NextInquiryDataOffset, which is 0 on the last record.
    for (ULONG off = info->BusData[0].InquiryDataOffset; off != 0;) {
        const auto* d = reinterpret_cast<const SCSI_INQUIRY_DATA*>(buffer + off);
        targets.emplace_back(d->TargetId, d->DeviceClaimed);
        off = d->NextInquiryDataOffset;
    }
    // Port 0 lists targets 1 to 6 in order, with the claimed flag alternating, starting unclaimed
    // at target 1.
    EXPECT_EQ(targets, (std::vector<std::pair<int, int>>{{1, 0}, {2, 1}, {3, 0}, {4, 1}, {5, 0}, {6, 1}}));
}

TEST_F(DemoSet, AspiSeesThreeAdaptersWithEightTargetsEach)
{
    platform::VirtualClock clock;
    platform::ScopedClock installed(clock);
    AspiTransport transport;
    ASSERT_TRUE(transport.Initialize());
    ASSERT_EQ(transport.GetAdapterCount(), 3);
    for (std::int32_t adapter = 0; adapter < 3; ++adapter) {
        std::int32_t targets = 0;
        ASSERT_TRUE(transport.InquireAdapter(adapter, &targets));
        // Each of the three demo ports reports 8 targets.
        EXPECT_EQ(targets, 8);
    }
}

}  // namespace
