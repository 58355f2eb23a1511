// The connection, identity and serial lines of a device record.
#include <gtest/gtest.h>

#include <string>

#include "devices/TapeDevice.h"

namespace {

// Checks, one table row per case, the three header lines that TapeDevice::Describe writes for a
// device record built through its setters. Each DescribeCase holds the inputs (platform code,
// family, SCSI flag, address, identity, revision and serial) along with the exact connection,
// identity and serial lines expected back. The rows cover platform 1 against 2, SCSI against IDE,
// the USB target, trimming and space collapsing in the identity, a changed case for the ORVANDEL
// maker, and families whose serial line stays empty.
struct DescribeCase {
    const char* name;
    int platform;
    DriveFamily family;
    bool isScsi;
    int port, bus, target, lun;
    const char* identity;
    const char* revision;
    const char* serial;
    const char* connectionLine;
    const char* identityLine;
    const char* serialLine;
};

// Worked rows: under platform 1 a SCSI address reads "Adapter" and drops the bus. The USB target
// gives the same line on both platforms, even with isScsi false. "ORVANDELLTO2" is split into
// "ORVANDEL LTO2" and the whole line goes to upper case, "FIRMWARE" included. The Travan8G and
// Travan20G rows expect an empty serial line, while Travan40 and the loader keep theirs.
const DescribeCase kCases[] = {
    {"NtScsi", 2, DriveFamily::Dds4, true, 1, 2, 4, 0, "BELMARK QDK53 DDS4 DAT  ", "90280412", "DS41234",
     "SCSI Port: 1, Bus: 2, Target: 4, Lun: 0", "BELMARK QDK53 DDS4 DAT, Firmware: 90280412", "Serial# DS41234"},
    {"Win9xScsiHasNoBus", 1, DriveFamily::Lto1, true, 3, 0, 5, 1, "BELMARK ULTRIUM 31857   ", "1250 2650-000",
     "HU1A", "SCSI Adapter: 3, Target: 5, Lun: 1", "BELMARK ULTRIUM 31857, Firmware: 1250 2650-000", "Serial# HU1A"},
    {"IdeChannelAndConfiguration", 2, DriveFamily::Travan40, false, 1, 0, 1, 0, "BELMARK TRAVAN 40 ATAPI ",
     "3B120305", "TA04", "ATAPI/IDE Channel: 1, Configuration: 1", "BELMARK TRAVAN 40 ATAPI, Firmware: 3B120305",
     "Serial# TA04"},
    {"UsbBridge", 2, DriveFamily::Dat72, true, 2, 0, TapeDevice::USB_TARGET, 0, "BELMARK DAT72", "A060", "DT7",
     "USB Device Connection", "BELMARK DAT72, Firmware: A060", "Serial# DT7"},
    {"UsbEvenUnderWin9x", 1, DriveFamily::Dat72, false, 2, 0, TapeDevice::USB_TARGET, 0, "X", "A060", "DT7",
     "USB Device Connection", "X, Firmware: A060", "Serial# DT7"},
    {"SpaceRunsCollapse", 2, DriveFamily::Travan8G, true, 0, 0, 5, 0, "  TANDBERG  JW5 PRO  3/5 ", "4.00 ", "x",
     "SCSI Port: 0, Bus: 0, Target: 5, Lun: 0", "TANDBERG JW5 PRO 3/5, Firmware: 4.00", ""},
    {"TravanHasNoSerialLine", 2, DriveFamily::Travan20G, false, 0, 0, 1, 0, "BELMARK HLK30000A", "8.00",
     "Unavailable", "ATAPI/IDE Channel: 0, Configuration: 1", "BELMARK HLK30000A, Firmware: 8.00", ""},
    {"LoaderSerial", 2, DriveFamily::Lto2Loader, true, 0, 0, 6, 0, "ORVANDELLTO2 RMV4700    ", "0051, 0102-0007",
     "Unavailable", "SCSI Port: 0, Bus: 0, Target: 6, Lun: 0", "ORVANDEL LTO2 RMV4700, FIRMWARE: 0051, 0102-0007",
     "Serial# Unavailable"},
    {"MakerNameInLowerCaseCapitalisesTheLine", 2, DriveFamily::Lto2, true, 0, 0, 2, 0, "oem orvandelUltrium 2",
     "1380 3120-079", "HU2", "SCSI Port: 0, Bus: 0, Target: 2, Lun: 0", "OEM ORVANDEL ULTRIUM 2, FIRMWARE: 1380 3120-079",
     "Serial# HU2"},
    {"WithoutTheMakerTheCaseStays", 2, DriveFamily::Lto1, true, 0, 0, 3, 0, "Belmark Ultrium", "1250", "HU1",
     "SCSI Port: 0, Bus: 0, Target: 3, Lun: 0", "Belmark Ultrium, Firmware: 1250", "Serial# HU1"},
};

class DescribeTest : public testing::TestWithParam<DescribeCase> {};

TEST_P(DescribeTest, BuildsTheHeaderLines)
{
    const DescribeCase& c = GetParam();
    TapeDevice device;
    device.SetFamily(c.family);
    device.SetCapabilities(c.isScsi, false, false);
    device.SetAddress(c.port, c.bus, c.target, c.lun);
    device.SetIdentityText(c.identity);
    device.SetRevision(c.revision);
    device.SetSerial(c.serial);
    // Each buffer starts as "stale", so an expected empty line proves that Describe overwrote it
    // rather than leaving it alone.
    TextBuffer connection("stale");
    TextBuffer identity("stale");
    TextBuffer serial("stale");
    device.Describe(c.platform, connection, identity, serial);
    EXPECT_STREQ(connection.CStr(), c.connectionLine);
    EXPECT_STREQ(identity.CStr(), c.identityLine);
    EXPECT_STREQ(serial.CStr(), c.serialLine);
}

// Names each instance after the row's name field, so a failure points straight at its case.
INSTANTIATE_TEST_SUITE_P(Devices, DescribeTest, testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
