// The sense text of failure lines and the report of a drive that is not ready.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandEngine.h"
#include "devices/DeviceList.h"
#include "drive/DriveCommandSet.h"
#include "drive/TapeDriveOperations.h"
#include "scripted_transport.h"
#include "support/quellan/operator_fakes.h"

namespace {

// Builds a command engine, its drive operations and a one-drive device list around a
// ScriptedTransport, so that formatting and reporting can be checked against the lines written to
// the fake list.
class SenseFixture : public testing::Test {
protected:
    SenseFixture()
    {
        auto device = std::make_unique<TapeDevice>();
        // The raw pointer is taken before the unique_ptr is moved into devices, which holds the
        // device from then on.
        drive = device.get();
        devices.Add(std::move(device));
        // Only the list window is given; both progress bar windows are null in these tests.
        engine.SetOutputWindows(&list, nullptr, nullptr);
        engine.SetDriveOperations(&operations);
    }
    // Builds the failed outcome directly instead of going through the transport, so FormatSense
    // and ReportNotReady see exactly these sense bytes.
    static ScsiOutcome FailedWith(const std::vector<std::uint8_t>& sense)
    {
        return ScsiOutcome::Failed(ScsiOutcome::kStatusCheckCondition, sense.data(), int(sense.size()));
    }

    // Declaration order matters here: commandSet, engine and operations take references to members
    // declared above them, which are constructed first.
    ScriptedTransport transport;
    DriveCommandSet commandSet{transport};
    DeviceList devices;
    FakeDialogs dialogs;
    FakeBeeper beeper;
    CommandEngine engine{devices, dialogs, beeper};
    TapeDriveOperations operations{engine, commandSet, transport, 2};
    FakeList list;
    TapeDevice* drive = nullptr;
};

struct SenseCase {
    const char* name;
    DriveFamily family;
    std::vector<std::uint8_t> sense;
    const char* text;
};

// Each row pairs a family and sense bytes with the exact text expected. Lto1 and Lto2 add bytes 16
// and 17 as two more fields, zeros when unset, while Dds4, Dat72 and the loader give three. 0x40
// earns the partition message but 0x48 does not, so byte 2 must match whole.
const SenseCase kSenseCases[] = {
    {"DatNotLoaded", DriveFamily::Dds4, SenseBytes(0x02, 0x3A, 0x00), "02/3A/00"},
    {"LtoAddsBytes16And17", DriveFamily::Lto2, SenseBytes(0x02, 0x3A, 0x00, 0xAB, 0x0C), "02/3A/00/AB/0C"},
    {"Lto1AddsThemToo", DriveFamily::Lto1, SenseBytes(0x03, 0x11, 0x00), "03/11/00/00/00"},
    {"LoaderDoesNot", DriveFamily::LtoLoader, SenseBytes(0x05, 0x24, 0x00, 0xFF, 0xFF), "05/24/00"},
    {"EndOfPartition", DriveFamily::Dds4, SenseBytes(0x40, 0x00, 0x02),
     "40/00/02, Failure: End of Partition (EOP) marker has been detected."},
    {"ReadBeyondData", DriveFamily::Dat72, SenseBytes(0x80, 0x00, 0x01),
     "80/00/01, Possible read beyond the end of valid data."},
    {"ByteTwoIsComparedWhole", DriveFamily::Dds4, SenseBytes(0x48, 0x00, 0x02), "48/00/02"},
    {"NoSenseAfterSuccess", DriveFamily::Dds4, {}, "00/00/00"},
};

class FormatSenseTest : public SenseFixture, public testing::WithParamInterface<SenseCase> {};

TEST_P(FormatSenseTest, FormatsTheSenseBytes)
{
    drive->SetFamily(GetParam().family);
    // An empty sense stands for a successful outcome, which is expected to format as 00/00/00.
    const ScsiOutcome outcome = GetParam().sense.empty() ? ScsiOutcome::Good() : FailedWith(GetParam().sense);
    EXPECT_STREQ(operations.FormatSense(*drive, outcome).CStr(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Senses, FormatSenseTest, testing::ValuesIn(kSenseCases),
                         [](const auto& param) { return std::string(param.param.name); });

struct NotReadyCase {
    const char* name;
    std::vector<std::uint8_t> sense;
    std::vector<std::string> lines;
};

// In some rows the qualifier matters and in others it does not: 02/04/01 gets the becoming-ready
// lines but 02/04/03 gets the generic failure lines, while 02/3A/00 and 02/3A/02 both get the same
// no-tape line.
const NotReadyCase kNotReadyCases[] = {
    {"BecomingReady", SenseBytes(0x02, 0x04, 0x01),
     {" ", "The Tape Drive is in the process of becoming ready.", "Please try again in a few seconds."}},
    {"NoTape", SenseBytes(0x02, 0x3A, 0x00), {"Check to ensure that the correct tape loaded in the drive!"}},
    {"NoTapeAnyQualifier", SenseBytes(0x02, 0x3A, 0x02), {"Check to ensure that the correct tape loaded in the drive!"}},
    {"NotReadyOtherCause", SenseBytes(0x02, 0x04, 0x03), {"Failure on: Test For Unit Ready.", "02/04/03"}},
    {"HardwareError", SenseBytes(0x04, 0x44, 0x00), {"Failure on: Test For Unit Ready.", "04/44/00"}},
};

class ReportNotReadyTest : public SenseFixture, public testing::WithParamInterface<NotReadyCase> {};

TEST_P(ReportNotReadyTest, WritesTheLinesForTheSense)
{
    // Dds4 formats sense as three fields, which is the form the generic failure rows expect.
    drive->SetFamily(DriveFamily::Dds4);
    operations.ReportNotReady(FailedWith(GetParam().sense));
    EXPECT_EQ(list.lines, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Senses, ReportNotReadyTest, testing::ValuesIn(kNotReadyCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(SenseFixture, DeviceHeaderShowsConnectionIdentityAndSerialThenABlank)
{
    drive->SetFamily(DriveFamily::Dds4);
    drive->SetCapabilities(true, false, true);
    drive->SetAddress(1, 0, 4, 0);
    drive->SetIdentityText("BELMARK QDK53 DDS4 DAT  ");
    drive->SetRevision("90280412");
    drive->SetSerial("DS41234");
    // Expected output: the address line, the identity with its trailing spaces trimmed and the
    // revision appended, the serial line, then a single-space blank line.
    operations.PrintDeviceHeader(*drive);
    EXPECT_EQ(list.lines, (std::vector<std::string>{"SCSI Port: 1, Bus: 0, Target: 4, Lun: 0",
                                                    "BELMARK QDK53 DDS4 DAT, Firmware: 90280412", "Serial# DS41234",
                                                    " "}));
}

TEST_F(SenseFixture, DeviceHeaderLeavesOutAnEmptySerialLine)
{
    drive->SetFamily(DriveFamily::Travan8G);
    drive->SetCapabilities(true, true, true);
    drive->SetIdentityText("BELMARK HLK5000N        ");
    drive->SetRevision("4.10");
    operations.PrintDeviceHeader(*drive);
    // With no serial set, the serial line is left out, giving three lines whose last is still the
    // blank one.
    EXPECT_EQ(list.lines.size(), 3u);
    EXPECT_EQ(list.lines.back(), " ");
}

}  // namespace
