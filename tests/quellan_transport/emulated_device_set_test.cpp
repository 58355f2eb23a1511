// Both transports against a device set of the emulator, chosen through SCSI_HOSTS.
#include "devices/TapeDevice.h"
#include "platform/hosts.h"
#include "platform/virtual_clock.h"
#include "transport/AspiTransport.h"
#include "transport/PassThroughTransport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const std::uint8_t kInquiry[6] = {0x12, 0, 0, 0, 36, 0};

class EmulatedSet : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = std::filesystem::temp_directory_path() /
               ("transport-set-" + std::to_string(::getpid()) + ".set");
        std::ofstream(path) << "[port 0]\n"
                               "driver = aic78xx\n"
                               "\n"
                               "[unit 0:0:4:0]\n"
                               "personality = lto2\n"
                               "claimed = Tape0\n";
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

    std::string vendorAndProduct(const std::uint8_t* inquiry) { return std::string(inquiry + 8, inquiry + 32); }

    std::filesystem::path path;
};

TEST_F(EmulatedSet, PassThroughReadsTheDrivesInquiry)
{
    TapeDevice device;
    device.SetHandle(CreateFileA("\\\\.\\TAPE0", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(device.Handle(), INVALID_HANDLE_VALUE);
    PassThroughTransport transport;
    std::uint8_t inquiry[36];
    ASSERT_TRUE(transport.ExecuteDataIn(device, kInquiry, 6, inquiry, 36));
    EXPECT_EQ(inquiry[0] & 0x1F, 1);
    EXPECT_EQ(vendorAndProduct(inquiry), "ORVANDELULTRIUM 2-SCSI  ");
    std::int32_t port, bus, target, lun;
    ASSERT_TRUE(transport.GetAddress(device, &port, &bus, &target, &lun));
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
    EXPECT_EQ(targets, 8);
    TapeDevice device;
    device.SetAddress(0, 0, 4, 0);
    std::uint8_t inquiry[36] = {};
    ASSERT_TRUE(transport.ExecuteDataIn(device, kInquiry, 6, inquiry, 36));
    EXPECT_EQ(vendorAndProduct(inquiry), "ORVANDELULTRIUM 2-SCSI  ");

    device.SetAddress(0, 0, 5, 0);  // nothing there
    EXPECT_FALSE(transport.ExecuteDataIn(device, kInquiry, 6, inquiry, 36));
}

}  // namespace
