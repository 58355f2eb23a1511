// Compression commands, the LTO settings of set and get, parking the load arm
// and the self-test, against emulated drives.
#include "operations_fixture.h"

namespace operations_test {
namespace {

// Adds nothing of its own; each test starts its units and runs commands through OperationsTest.
class Settings : public OperationsTest {};

TEST_F(Settings, SetThenGetShowsEveryChangedValue)
{
    Start(SingleUnit("lto1"));
    // Each option of set prints its own block of title, outcome and blank line, in the order the
    // options were given.
    EXPECT_EQ(Run("set;-speed:12;-compdefault:off;-load:hold;"),
              WithHeader({"Issued Cmd: Set Drive Speed.", "Drive speed set to 12 MB/Sec.", " ",
                          "Issued Cmd: Set Compression Mode.", "Compression disabled with no SCSI Mode control.", " ",
                          "Issued Cmd: Set Load Parameter.", "Drive load parameter set to hold.", " "}));
    EXPECT_TRUE(Engine().LastResult());
    // get reads all three values back, showing that the drive kept what set wrote.
    EXPECT_EQ(Run("get;-speed;-compdefault;-load;"),
              WithHeader({"Issued Cmd: Get Drive Speed.", "Drive speed currently set to 12 MB/Sec.", " ",
                          "Issued Cmd: Get Compression Mode Setting.",
                          "Compression currently disabled with no SCSI Mode control.", " ",
                          "Issued Cmd: Get Load Parameter Setting.", "Drive load parameter currently set to hold.",
                          " "}));
}

// lto2 treats the speed value as its own setting number, not MB/Sec: 0 is reported as the default
// and 5 as an LTO2 speed setting.
TEST_F(Settings, Lto2TakesTheSpeedFieldItself)
{
    Start(SingleUnit("lto2"));
    EXPECT_EQ(Run("set;-speed:0;-load:off;"),
              WithHeader({"Issued Cmd: Set Drive Speed.", "Drive speed set to default (0).", " ",
                          "Issued Cmd: Set Load Parameter.", "Drive load parameter set to off, don't load tape.",
                          " "}));
    EXPECT_EQ(Run("set;-speed:5;-compdefault:on;"),
              WithHeader({"Issued Cmd: Set Drive Speed.", "Drive speed set to LTO2 speed setting: 5.", " ",
                          "Issued Cmd: Set Compression Mode.",
                          "Auto compression control on with no SCSI Mode control.", " "}));
    EXPECT_EQ(Run("get;-speed;-compdefault;-load;"),
              WithHeader({"Issued Cmd: Get Drive Speed.", "Drive speed currently set to LTO2 speed setting: 5.", " ",
                          "Issued Cmd: Get Compression Mode Setting.",
                          "Auto compression control currently on with no SCSI Mode control.", " ",
                          "Issued Cmd: Get Load Parameter Setting.",
                          "Drive load parameter currently set to off, don't load tape.", " "}));
}

TEST_F(Settings, AnInvalidSpeedEndsSetBeforeAnyModePageIsTouched)
{
    struct Case {
        const char* personality;
        const char* command;
    };
    // Each speed is invalid for its family: 12 on lto2 and 7 on lto1, while lto1 accepts 12 above.
    // The speed check must come before any mode page is read or written, and the options that
    // follow are never run.
    for (const Case& c : {Case{"lto2", "set;-speed:12;-load:hold;"}, Case{"lto1", "set;-speed:7;-compdefault:on;"}}) {
        SCOPED_TRACE(c.command);
        // Restarts the application, so that each case begins with a freshly started unit.
        TearDownApplication();
        Start(SingleUnit(c.personality));
        EXPECT_EQ(Run(c.command), WithHeader({"Issued Cmd: Set Drive Speed.",
                                              "The Speed requested appears to be invalid. Please check",
                                              "the current Release Notes for valid Speed values."}));
        EXPECT_FALSE(Engine().LastResult());
        const auto sent = Sent();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), kOpModeSense), 0);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), kOpModeSelect), 0);
    }
}

TEST_F(Settings, NothingAskedAndOtherFamilies)
{
    // Appends a second unit, a dds4, to the configuration; it becomes page 1.
    Start(SingleUnit("lto2") + "\n[unit 0:0:4:0]\npersonality = dds4\nclaimed = Tape1\n");
    // -getByIndex:0 selects a unit but names no setting, so there is nothing to show or change.
    EXPECT_EQ(Run("get;-getByIndex:0;"), WithHeader({"No values selected to display."}));
    EXPECT_EQ(Run("set;-getByIndex:0;"), WithHeader({"No values selected to change."}));
    // Page 1 sends the commands to the dds4, which lacks these settings. WithHeader is given the
    // same page so that the header matches.
    sheet_.activePage = 1;
    EXPECT_EQ(Run("get;-speed;"), WithHeader({"This command is not available for use with this device."}, 1));
    EXPECT_EQ(Run("set;-speed:0;"), WithHeader({"This command is not available for use with this device."}, 1));
}

TEST_F(Settings, AFailingModeSenseIsReportedPerSetting)
{
    Start(SingleUnit("lto1", "fault = mode-sense sense 04/44/00 times 11\n"));
    EXPECT_EQ(Run("get;-speed;-load;"),
              WithHeader({"Issued Cmd: Get Drive Speed.", "Unable to retrieve device speed.", " ",
                          "Issued Cmd: Get Load Parameter Setting.", "Drive load parameter currently set to on, load tape.",
                          " "}));
    // The retry pauses come in whole seconds, and at least ten of them show the speed query waited
    // between its eleven attempts. Those attempts use up the scripted failures, so the load query
    // that follows reads normally.
    EXPECT_EQ(clock_.sleptMs() % 1000, 0u);
    EXPECT_GE(clock_.sleptMs(), 10000u) << "a second between the eleven attempts";
}

// The command's result, which quellan-cli's exit status follows, fails when any step it reports fails.
TEST_F(Settings, ACommandFailsWhenAnyOfItsStepsFails)
{
    struct Case {
        const char* set;
        const char* command;
        bool result;
        const char* shows;  // a line of the transcript
    };
    // Each set string is a personality, optionally followed by extra configuration lines. In the
    // mode-select case with "after 1", the speed's select succeeds and only the load's fails, so
    // the failure line names the load parameter.
    const Case cases[] = {
        {"lto2", "get;-speed;-compdefault;-load;", true, "Issued Cmd: Get Load Parameter Setting."},
        {"lto2\nfault = mode-sense sense 04/44/00 times 11", "get;-speed;-load;", false,
         "Unable to retrieve device speed."},
        {"lto2", "set;-speed:5;-compdefault:on;-load:hold;", true, "Issued Cmd: Set Load Parameter."},
        {"lto2\nfault = mode-select sense 05/26/00 times 6", "set;-speed:5;-load:hold;", false,
         "Unable to set device speed."},
        {"lto2\nfault = mode-select sense 05/26/00 times 6 after 1", "set;-speed:5;-load:hold;", false,
         "Unable to set device load parameter."},
        {"dds4", "compstatus;", true, "Compression currently enabled."},
        {"dds4\nfault = mode-sense sense 04/44/00 times 6", "compstatus;", false,
         "Cmd: \"IsCompressionOn\" failed execution."},
        {"travan8g-atapi", "compstatus;", false, "Compression not available with this device."},
    };
    // Each case must show its transcript line, and LastResult must match whether every reported
    // step succeeded.
    for (const Case& c : cases) {
        Start(SingleUnit(c.set));
        const Lines lines = Run(c.command);
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.shows), lines.end()) << c.set << " " << c.command;
        EXPECT_EQ(Engine().LastResult(), c.result) << c.set << " " << c.command;
    }
}

TEST_F(Settings, CompressionCommandsSwitchAndReport)
{
    // Compression starts off, so enabling it and querying show a real change in each direction.
    Start(SingleUnit("dds4", "compression = off\n"));
    EXPECT_EQ(Run("enablecomp;"),
              WithHeader({"Issued cmd: Enable Compression.", "Compression enabled.", " "}));
    EXPECT_EQ(Run("compstatus;"),
              WithHeader({"Issued Cmd: Get Compression Status.", "Compression currently enabled.", " "}));
    EXPECT_EQ(Run("disablecomp;"),
              WithHeader({"Issued cmd: Disable Compression.", "Compression disabled.", " "}));
    EXPECT_EQ(Run("compstatus;"),
              WithHeader({"Issued Cmd: Get Compression Status.", "Compression currently disabled.", " "}));
}

TEST_F(Settings, CompressionFailuresAndDrivesWithoutIt)
{
    // Unit 0, the dds4, fails its compression query. Unit 1, a travan8g-atapi, has no compression
    // at all.
    Start(SingleUnit("dds4", "fault = mode-sense sense 04/44/00 times 6\n") +
          "\n[unit 0:0:5:0]\npersonality = travan8g-atapi\nclaimed = Tape1\n");
    // A failed query is reported, and the status is then shown as disabled.
    EXPECT_EQ(Run("compstatus;"),
              WithHeader({"Issued Cmd: Get Compression Status.", "Cmd: \"IsCompressionOn\" failed execution.",
                          "Compression currently disabled.", " "}));
    // Adds a rule to unit 0's running emulation so that the enable request is refused.
    Emulated(0).addFault({0x15, emu::FaultRule::Effect::Sense, {0x05, 0x26, 0x00}, 0, 0, 6, 0});
    EXPECT_EQ(Run("enablecomp;"),
              WithHeader({"Issued cmd: Enable Compression.", "Compression enable cmd failed.", " "}));
    EXPECT_FALSE(Engine().LastResult());
    sheet_.activePage = 1;
    // On the travan both commands say compression is unavailable, but disablecomp prints no title
    // line before that message while compstatus does.
    EXPECT_EQ(Run("disablecomp;"), WithHeader({"Compression not available with this device.", " "}, 1));
    EXPECT_EQ(Run("compstatus;"), WithHeader({"Issued Cmd: Get Compression Status.",
                                              "Compression not available with this device.", " "},
                                             1));
}

TEST_F(Settings, ParkAndUnparkWithACartridgeInTheDrive)
{
    Start(SingleUnit("lto2"));
    // With a cartridge in the drive, park fails and prints the sense in five fields. The unpark
    // failure below prints no sense line.
    EXPECT_EQ(Run("park;"), WithHeader({"Issued Cmd: Park Drive Arm.", "Drive Arm failed to park.",
                                        "Media must be completely removed before the device arm can be parked.",
                                        "02/3A/03/00/00", " "}));
    EXPECT_FALSE(Engine().LastResult());
    EXPECT_EQ(Run("unpark;"), WithHeader({"Issued Cmd: Unpark Drive Arm.", "Drive Arm failed to unpark.",
                                          "Media must be completely removed before the device arm can be unparked.",
                                          " "}));
}

TEST_F(Settings, ParkAndUnparkAnEmptyDrive)
{
    // With the drive empty, both park and unpark succeed and the command result is true.
    Start(SingleUnit("lto1", "medium = absent\n"));
    EXPECT_EQ(Run("park;"), WithHeader({"Issued Cmd: Park Drive Arm.", "Drive Arm successfully parked.", " "}));
    EXPECT_TRUE(Engine().LastResult());
    EXPECT_EQ(Run("unpark;"),
              WithHeader({"Issued Cmd: Unpark Drive Arm.", "Drive Arm successfully unparked.", " "}));
}

TEST_F(Settings, UnparkFailingForAnotherReasonShowsTheSense)
{
    // The scripted park fault makes unpark fail for a reason other than a loaded cartridge, so the
    // sense itself is printed.
    Start(SingleUnit("lto1", "medium = absent\nfault = park sense 04/44/00\n"));
    EXPECT_EQ(Run("unpark;"),
              WithHeader({"Issued Cmd: Unpark Drive Arm.", "Drive Arm failed to unpark.", "04/44/00/00/00", " "}));
}

TEST_F(Settings, SelfTestReportsPassFailAndRefusal)
{
    // Because the send-diagnostic fault is scripted "after 1", the first self-test passes and the
    // second fails. The travan20g on page 1 has no self-test.
    Start(SingleUnit("dds4", "fault = send-diagnostic sense 04/40/80 after 1\n") +
          "\n[unit 0:0:5:0]\npersonality = travan20g\nclaimed = Tape1\n");
    EXPECT_EQ(Run("etest;"), WithHeader({"Issued Cmd: Begin Resident Device Test.",
                                         "Resident Device Test Complete: Report Pass.", " "}));
    EXPECT_TRUE(Engine().LastResult());
    EXPECT_EQ(Run("etest;"), WithHeader({"Issued Cmd: Begin Resident Device Test.",
                                         "Resident Device Test Complete: Report Fail.", " "}));
    EXPECT_FALSE(Engine().LastResult());
    sheet_.activePage = 1;
    EXPECT_EQ(Run("etest;"), WithHeader({"Resident device test not supported with this device type.", " "}, 1));
}

TEST_F(Settings, LoaderSelfTestInitialisesItsElements)
{
    // The only unit is a loader on its own port, claimed as a changer.
    Start("[port 0]\ndriver = aic78xx\n\n[unit 0:0:6:0]\npersonality = ltoloader\nclaimed = Changer0\n");
    EXPECT_EQ(Run("etest;"), WithHeader({"Issued Cmd: Begin Resident Device Test.",
                                         "Resident Device Test Complete: Report Pass.", " "}));
    const auto sent = Sent();
    // Requires request code 0x07 to be among those sent during the loader's self-test.
    EXPECT_NE(std::find(sent.begin(), sent.end(), 0x07), sent.end());
}

}  // namespace
}  // namespace operations_test
