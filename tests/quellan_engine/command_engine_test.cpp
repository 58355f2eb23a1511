/*
 * Exercises CommandEngine end to end with fake dialogs, beeper, sheet, list, progress bars and a
 * RecordingOperations that logs each drive operation it is asked to run. Tests pass command text
 * to RunCommand, usually followed by WaitForCommand. They then check which operations were called,
 * on which thread and with what busy state, and what reached the list and the dialogs. The
 * fixture's device list holds a DDS4 drive on page 0 and an LTO loader on page 1, and
 * sheet.activePage picks which one a command targets. Other tests pin down flag persistence, hot
 * keys, warnings before destructive commands, refusals for unserved drives, and the outcome and
 * result kept after each command.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/CommandEngine.h"
#include "devices/DeviceList.h"
#include "engine_fakes.h"

namespace {

// Compared exactly against what FakeDialogs shows, so any change of wording in the engine has to
// be made here as well.
const std::string kScratchWarning =
    "WARNING: ALL EXISTING DATA ON THIS TAPE WILL BE DESTROYED.\n"
    "Please make sure that a properly formatted scratch tape is inserted \n"
    "in the drive with the write-protect tab in the off position.";
const std::string kUpgradeWarning =
    "WARNING: Removing power while the firmware upgrade is in progress may render the drive inoperable. \n"
    "Additionally, if a tape is currently inserted in the drive, it will be automatically ejected.";
const std::string kDowngradeQuestion =
    "You have chosen a Firmware Version that is older or the same as your current version. \n"
    "Are you sure you want to continue?";

using Lines = std::vector<std::string>;
// Both sets end with a single-space line, the blank separator that follows the message.
const Lines kInvalidLines = {"The current command appears invalid.", " "};
const Lines kCancelledLines = {"Command cancelled by user.", " "};

// An engine with two drives (a DDS4 drive and an LTO loader), a sheet showing
// the first, and fakes for everything the operator would see.
class CommandEngineTest : public testing::Test {
protected:
    // Page 0 is the DDS4 drive and page 1 the loader, in the order AddDevice is called.
    CommandEngineTest()
    {
        AddDevice(DriveFamily::Dds4);
        AddDevice(DriveFamily::LtoLoader);
        engine.SetDriveOperations(&operations);
        engine.SetSheet(&sheet);
        engine.SetOutputWindows(&list, &writeBar, &readBar);
    }

    void AddDevice(DriveFamily family)
    {
        auto device = std::make_unique<TapeDevice>();
        device->SetFamily(family);
        devices.Add(std::move(device));
    }

    // Runs a command to its end, worker included.
    void Run(const char* text)
    {
        // RunCommand may hand the work to a worker thread and return at once; WaitForCommand waits
        // for it to finish, so checks after Run see everything the command did.
        engine.RunCommand(text);
        engine.WaitForCommand();
    }

    std::vector<std::string> CallNames() const
    {
        std::vector<std::string> names;
        for (const auto& call : operations.calls) {
            names.push_back(call.what);
        }
        return names;
    }

    DeviceList devices;
    FakeDialogs dialogs;
    FakeBeeper beeper;
    FakeSheet sheet;
    FakeList list;
    FakeBar writeBar;
    FakeBar readBar;
    CommandEngine engine{devices, dialogs, beeper};
    // Declared after engine, which it takes by reference, so engine is already constructed.
    RecordingOperations operations{engine};
};

// The figures a front end reports belong to the command that recorded them:
// a worker's figures are there once it has ended, and the next command starts
// without them, even one the engine refuses.
TEST_F(CommandEngineTest, FiguresOfTheLastCommandOnly)
{
    // errors is recorded twice; one entry is expected, keeping its second place and taking the
    // value 4.
    operations.figuresToRecord = {{"mbWritten", std::int64_t(20)}, {"errors", std::int64_t(3)},
                                  {"errors", std::int64_t(4)}};
    Run("rwtest;-ts:20;");
    const std::vector<OperationFigure> figures = engine.Output().Figures();
    ASSERT_EQ(figures.size(), 2u) << "a figure recorded again keeps its place and takes the new value";
    EXPECT_EQ(figures[0].name, "mbWritten");
    EXPECT_EQ(std::get<std::int64_t>(figures[0].value), 20);
    EXPECT_EQ(figures[1].name, "errors");
    EXPECT_EQ(std::get<std::int64_t>(figures[1].value), 4);
    // The last recorded call is the operation itself, and its thread shows the figures were
    // recorded on the worker.
    EXPECT_NE(operations.calls.back().thread, std::this_thread::get_id()) << "recorded on the worker";

    operations.figuresToRecord.clear();
    // compstatus records nothing here, so the rwtest figures must already be gone.
    Run("compstatus;");
    EXPECT_TRUE(engine.Output().Figures().empty());
    operations.figuresToRecord = {{"compression", true}};
    Run("compstatus;");
    // nosuchcommand is refused, yet it still clears the compression figure that compstatus has
    // just recorded.
    Run("nosuchcommand;");
    EXPECT_TRUE(engine.Output().Figures().empty());
}

struct DispatchCase {
    const char* text;
    const char* call;
};

TEST_F(CommandEngineTest, DispatchesEachCommandToItsOperationWithTheParsedArguments)
{
    // Expected calls show the parsed arguments. The set slots are speed, compdefault and load,
    // with -1 for a setting not given, and -load:off parses to 2. The get slots take 1 for each
    // setting asked and 0 otherwise.
    const DispatchCase cases[] = {
        {"rwtest;-getByIndex:0;-ts:20;", "RunReadWriteTest"},
        {"ctest;", "RunCompressionTest"},
        {"trace;-f:t.bin;", "ReadTrace"},
        {"etest;", "ResidentSelfTest"},
        {"park;", "ParkArmCommand(1)"},
        {"unpark;", "ParkArmCommand(0)"},
        {"set;-speed:3;-load:off;", "SetSettings(3,-1,2)"},
        {"set;-compdefault:scsi;", "SetSettings(-1,0,-1)"},
        {"get;-speed;-load;", "ShowSettings(1,0,1)"},
        {"get;-compdefault;", "ShowSettings(0,1,0)"},
        {"eeprom;-f:e.bin;", "ReadEeprom"},
        {"cmemory;-f:c.bin;", "ReadCartridgeMemory"},
        {"enablecomp;", "SetCompressionCommand(1)"},
        {"disablecomp;", "SetCompressionCommand(0)"},
        {"compstatus;", "CompressionStatus"},
        {"logpages;", "PrintLogPages"},
        {"retension;", "Retension"},
        {"upgrade;-f:a8xy.bin;", "UpgradeFirmware"},
    };
    // calls is cleared for each case, and only the last call is checked, because some commands
    // make more than one call (upgrade may ask IsImageNewer first).
    for (const DispatchCase& c : cases) {
        operations.calls.clear();
        Run(c.text);
        ASSERT_FALSE(operations.calls.empty()) << c.text;
        EXPECT_EQ(operations.calls.back().what, c.call) << c.text;
    }
    EXPECT_TRUE(list.lines.empty());  // the engine itself added nothing
}

TEST_F(CommandEngineTest, ShowRunsNothingAndPrintsNothing)
{
    Run("show;-getByIndex:0;");
    EXPECT_TRUE(operations.calls.empty());
    EXPECT_TRUE(list.lines.empty());
    EXPECT_TRUE(dialogs.shown.empty());
    // Dispatching show again also returns false.
    EXPECT_FALSE(engine.Dispatch());
}

TEST_F(CommandEngineTest, WithoutOperationsDispatchFails)
{
    // Parsing works without operations; only Dispatch fails.
    engine.SetDriveOperations(nullptr);
    ASSERT_TRUE(engine.ParseCommand("logpages;"));
    EXPECT_FALSE(engine.Dispatch());
}

TEST_F(CommandEngineTest, InvalidCommandWritesTheInvalidLinesAndSendsNothing)
{
    // The cases are a name in the wrong case, set with no setting, two options not separated by a
    // semicolon, and empty text.
    for (const char* text : {"RWTEST;", "set;", "rwtest;-ts:20 -fr;", ""}) {
        list.lines.clear();
        Run(text);
        EXPECT_EQ(list.lines, kInvalidLines) << text;
    }
    EXPECT_TRUE(operations.calls.empty());
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(CommandEngineTest, SetAndGetRunOnTheCallingThreadWithoutBusy)
{
    for (const char* text : {"set;-speed:2;", "get;-speed;"}) {
        operations.calls.clear();
        engine.RunCommand(text);  // no wait: the call itself runs the operation
        ASSERT_EQ(operations.calls.size(), 1u) << text;
        // The same thread id shows no worker was started, and busy stays false while settings run.
        EXPECT_EQ(operations.calls[0].thread, std::this_thread::get_id()) << text;
        EXPECT_FALSE(operations.calls[0].busy) << text;
    }
    EXPECT_TRUE(dialogs.shown.empty());  // no warning for settings
}

TEST_F(CommandEngineTest, OtherCommandsRunOnAWorkerWhileBusyIsSet)
{
    // Hold and AwaitStarted let the test inspect the engine while logpages is still running on the
    // worker.
    operations.Hold();
    operations.result = false;
    engine.RunCommand("logpages;");
    operations.AwaitStarted();

    EXPECT_TRUE(engine.IsBusy());
    // A page that forgets to check busy only gets the beep.
    engine.RunCommand("etest;");
    // The refused etest leaves only a beep; no call is recorded for it below.
    EXPECT_EQ(beeper.beeps, std::vector<std::string>{"1000Hz/250ms"});

    operations.Release();
    engine.WaitForCommand();
    EXPECT_FALSE(engine.IsBusy());
    ASSERT_EQ(operations.calls.size(), 1u);
    EXPECT_EQ(operations.calls[0].what, "PrintLogPages");
    EXPECT_NE(operations.calls[0].thread, std::this_thread::get_id());
    EXPECT_TRUE(operations.calls[0].busy);
    // The operation's false result becomes the engine's LastResult.
    EXPECT_FALSE(engine.LastResult());

    // The next command may start once busy has cleared.
    operations.result = true;
    Run("etest;");
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"PrintLogPages", "ResidentSelfTest"}));
    EXPECT_TRUE(engine.LastResult());
}

TEST_F(CommandEngineTest, WorkerOutputReachesTheListInOrder)
{
    // Each line is followed by a bar message. i%3==0 picks the write bar, giving 100 moves (i = 0,
    // 3, ... 297), and the other 200 pick the read bar. The positions checked below equal these
    // counts, so each message is expected to move its bar by one.
    for (int i = 0; i < 300; ++i) {
        operations.linesToWrite.push_back("line " + std::to_string(i));
        operations.linesToWrite.push_back(i % 3 == 0 ? "MSG_MOVE_WRITE_PROGRESS_BAR" : "MSG_MOVE_READ_PROGRESS_BAR");
    }
    Run("logpages;");

    // Bar messages are not written as lines, leaving exactly the 300 text lines.
    ASSERT_EQ(list.lines.size(), 300u);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(list.lines[static_cast<std::size_t>(i)], "line " + std::to_string(i));
    }
    EXPECT_EQ(writeBar.position, 100);
    EXPECT_EQ(readBar.position, 200);
    // The fake list records the thread of each call, and the first call came from the worker.
    EXPECT_NE(list.threads.front(), std::this_thread::get_id());
}

TEST_F(CommandEngineTest, TheWorkerClearsBusyOnlyOnceItsLinesAreShown)
{
    operations.linesToWrite = {"first", "second", "MSG_MOVE_WRITE_PROGRESS_BAR", "third"};
    bool busyWhileWaiting = false;
    std::size_t linesWhileWaiting = 0;
    // Runs when the worker waits for the list to show its lines. At that moment busy must still be
    // set, and the three text lines must already be there, since the bar message is not counted.
    list.onWaitUntilShown = [&] {
        busyWhileWaiting = engine.IsBusy();
        linesWhileWaiting = list.lines.size();
    };
    Run("logpages;");
    EXPECT_TRUE(busyWhileWaiting) << "the page was enabled before its lines were shown";
    EXPECT_EQ(linesWhileWaiting, 3u);
    // The wait is the last call the list receives.
    EXPECT_EQ(list.calls.back(), "wait");
}

struct WarningCase {
    const char* text;
    const std::string* warning;  // null: no box
};

TEST_F(CommandEngineTest, WarnsBeforeCommandsThatDestroyDataOrFirmware)
{
    // The whole command text is searched. A file name containing rwtest or ctest brings the
    // scratch warning, and one containing upgrade brings the power warning. When both match, the
    // scratch warning alone is shown.
    const WarningCase cases[] = {
        {"rwtest;", &kScratchWarning},
        {"ctest;-ts:5;", &kScratchWarning},
        {"logpages;-f:rwtest.bin;", &kScratchWarning},   // the whole text is searched
        {"upgrade;-f:ctest.bin;", &kScratchWarning},     // data before firmware
        {"upgrade;-f:a8xy.bin;", &kUpgradeWarning},
        {"eeprom;-f:upgrade.bin;", &kUpgradeWarning},
        {"logpages;", nullptr},
        {"retension;", nullptr},
    };
    for (const WarningCase& c : cases) {
        dialogs.shown.clear();
        Run(c.text);
        if (c.warning == nullptr) {
            EXPECT_TRUE(dialogs.shown.empty()) << c.text;
        } else {
            EXPECT_EQ(dialogs.shown, std::vector<std::string>{*c.warning}) << c.text;
        }
    }
}

TEST_F(CommandEngineTest, CancelledWarningWritesTheCancelLinesAndRunsNothing)
{
    // The operator answers no to the first box.
    dialogs.answers = {false};
    Run("rwtest;-ts:20;");
    EXPECT_EQ(list.lines, kCancelledLines);
    EXPECT_TRUE(operations.calls.empty());
    EXPECT_FALSE(engine.IsBusy());
}

TEST_F(CommandEngineTest, UpgradeOfANewerImageAsksOnlyThePowerWarning)
{
    operations.imageNewer = true;
    // IsImageNewer receives the -f path exactly as typed, backslashes included.
    Run("upgrade;-f:c:\\fw\\a9zz.bin;");
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"IsImageNewer(c:\\fw\\a9zz.bin)", "UpgradeFirmware"}));
    EXPECT_EQ(dialogs.shown, std::vector<std::string>{kUpgradeWarning});
    EXPECT_FALSE(engine.IgnoreVersion());
}

TEST_F(CommandEngineTest, UpgradeOfAnOlderImageNeedsTheDowngradeConfirmed)
{
    operations.imageNewer = false;
    Run("upgrade;-f:a1aa.bin;");
    // The downgrade question comes before the power warning, and confirming it sets IgnoreVersion.
    EXPECT_EQ(dialogs.shown, (std::vector<std::string>{kDowngradeQuestion, kUpgradeWarning}));
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"IsImageNewer(a1aa.bin)", "UpgradeFirmware"}));
    EXPECT_TRUE(engine.IgnoreVersion());
}

TEST_F(CommandEngineTest, CancelledDowngradeStopsBeforeThePowerWarning)
{
    operations.imageNewer = false;
    dialogs.answers = {false};
    Run("upgrade;-f:a1aa.bin;");
    EXPECT_EQ(dialogs.shown, std::vector<std::string>{kDowngradeQuestion});
    EXPECT_EQ(CallNames(), std::vector<std::string>{"IsImageNewer(a1aa.bin)"});
    EXPECT_EQ(list.lines, kCancelledLines);
    // Refusing the downgrade leaves IgnoreVersion unset.
    EXPECT_FALSE(engine.IgnoreVersion());
}

TEST_F(CommandEngineTest, LoaderUpgradeSkipsTheVersionTest)
{
    // On the loader page, IsImageNewer is never called, and IgnoreVersion ends up set even though
    // imageNewer is false.
    sheet.activePage = 1;  // the loader
    operations.imageNewer = false;
    Run("upgrade;-f:loader.bin;");
    EXPECT_EQ(CallNames(), std::vector<std::string>{"UpgradeFirmware"});
    EXPECT_EQ(dialogs.shown, std::vector<std::string>{kUpgradeWarning});
    EXPECT_TRUE(engine.IgnoreVersion());
}

// A drive the command does not serve gets the command's opening (when the
// refusal follows it) and the refusal, and the operation never runs.
TEST_F(CommandEngineTest, RefusesAnUnservedDriveBeforeTheOperationRuns)
{
    struct Case {
        int page;
        const char* text;
        std::vector<std::string> calls;
        Lines lines;
    };
    // Each case gives the page, the text, the expected calls and the expected list lines. Rows
    // with WriteOpening expect the opening to be written before the refusal. The loader upgrade is
    // refused with no call at all, and rows with no lines expect the operation to run.
    const Case cases[] = {
        {1, "rwtest;", {"WriteOpening(2)"}, {"This command is not available for use with this device."}},
        {1, "upgrade;-f:x.img;", {},
         {" ", "LTO Loader Firmware Upgrade is now supported via a specialized",
          "loader firmware utility, available from the support web site.", " "}},
        {0, "park;", {"WriteOpening(7)"}, {"This command is not available for use with this device."}},
        {0, "retension;", {"WriteOpening(17)"}, {"Retension capability not available with this device.", " "}},
        {0, "trace;-f:t.bin;", {"ReadTrace"}, {}},
        {1, "logpages;", {"PrintLogPages"}, {}},
    };
    operations.tableRefusals = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        sheet.activePage = c.page;
        operations.calls.clear();
        list.lines.clear();
        Run(c.text);
        EXPECT_EQ(CallNames(), c.calls);
        EXPECT_EQ(list.lines, c.lines);
        // A refused command ends with LastResult false; a command that ran takes the fake's
        // result, which is true here.
        EXPECT_EQ(engine.LastResult(), c.lines.empty());
    }
}

TEST_F(CommandEngineTest, PersistentFlagsStaySetAcrossCommands)
{
    // -e, -oem and -i stay set for later commands, while -fr lasts only for the command that
    // carries it.
    Run("logpages;-e;-oem;-i;-fr;");
    EXPECT_TRUE(engine.ErrorReport());
    EXPECT_TRUE(engine.OemOverride());
    EXPECT_TRUE(engine.IgnoreVersion());
    EXPECT_TRUE(engine.RetensionOnLoad());

    Run("logpages;");
    EXPECT_TRUE(engine.ErrorReport());
    EXPECT_TRUE(engine.OemOverride());
    EXPECT_TRUE(engine.IgnoreVersion());
    EXPECT_FALSE(engine.RetensionOnLoad());  // belongs to one command
}

struct HotKeyCase {
    int identifier;
    unsigned modifiers;
    bool handled;
    Lines lines;
    bool errorReport;
    bool oemOverride;
};

TEST_F(CommandEngineTest, HotKeysToggleTheFlagsAndSayWhatTheyDid)
{
    const unsigned ctrl = CommandEngine::kModControl;
    // Applied in sequence: each row starts from the state the previous one left.
    const HotKeyCase sequence[] = {
        {0x45, ctrl, true, {"DNEC", " "}, true, false},
        {0x45, ctrl, true, {"SNEC", " "}, false, false},
        {0x4F, ctrl, true, {"AOFC", " "}, false, true},
        {0x4F, ctrl, true, {"DOFC", " "}, false, false},
        {0x70, 0, false, {}, false, false},     // F1 does nothing
        {0x45, 0, false, {}, false, false},     // not with Ctrl
        {0x70, ctrl, false, {}, false, false},
    };
    // A handled key writes a two-line notice and flips one flag. An unhandled key writes nothing
    // and returns false, as with F1 with or without Ctrl and E without Ctrl.
    for (const HotKeyCase& c : sequence) {
        list.lines.clear();
        EXPECT_EQ(engine.HandleHotKey(c.identifier, c.modifiers), c.handled) << c.identifier;
        EXPECT_EQ(list.lines, c.lines) << c.identifier;
        EXPECT_EQ(engine.ErrorReport(), c.errorReport) << c.identifier;
        EXPECT_EQ(engine.OemOverride(), c.oemOverride) << c.identifier;
    }
}

TEST_F(CommandEngineTest, HotKeyClearsAFlagSetByACommand)
{
    Run("logpages;-e;");
    ASSERT_TRUE(engine.ErrorReport());
    // Toggling directly clears the flag that -e set and writes the same notice; a later command
    // without -e leaves the flag off.
    engine.ToggleErrorReport();
    EXPECT_FALSE(engine.ErrorReport());
    EXPECT_EQ(list.lines, (Lines{"SNEC", " "}));
    Run("logpages;");
    EXPECT_FALSE(engine.ErrorReport());
}

TEST_F(CommandEngineTest, HotKeyTableRegistersCtrlEAndCtrlOAndF1)
{
    // F1 is registered in the table even though HandleHotKey returns false for it.
    ASSERT_EQ(std::size(CommandEngine::kHotKeys), 3u);
    EXPECT_EQ(CommandEngine::kHotKeys[0].identifier, 0x45);
    EXPECT_EQ(CommandEngine::kHotKeys[0].modifiers, CommandEngine::kModControl);
    EXPECT_EQ(CommandEngine::kHotKeys[1].identifier, 0x4F);
    EXPECT_EQ(CommandEngine::kHotKeys[1].modifiers, CommandEngine::kModControl);
    EXPECT_EQ(CommandEngine::kHotKeys[2].identifier, 0x70);
    EXPECT_EQ(CommandEngine::kHotKeys[2].modifiers, 0u);
}

TEST_F(CommandEngineTest, CurrentDriveFollowsTheActivePage)
{
    // With no sheet the engine falls back to the first device, while an active page past the end
    // of the list gives null.
    EXPECT_EQ(engine.CurrentDrive(), devices.Get(0));
    sheet.activePage = 1;
    EXPECT_EQ(engine.CurrentDrive(), devices.Get(1));
    sheet.activePage = 2;
    EXPECT_EQ(engine.CurrentDrive(), nullptr);
    engine.SetSheet(nullptr);
    EXPECT_EQ(engine.CurrentDrive(), devices.Get(0));
}

TEST_F(CommandEngineTest, OutputFileIsSetUntilTheNextParse)
{
    EXPECT_TRUE(engine.SetOutputFile("dump.bin"));
    EXPECT_STREQ(engine.Parsed().outputFile, "dump.bin");
    // 1024 characters are refused and leave the file name empty, while 1023 are accepted, so the
    // limit is 1023.
    EXPECT_FALSE(engine.SetOutputFile(std::string(1024, 'x').c_str()));
    EXPECT_STREQ(engine.Parsed().outputFile, "");
    EXPECT_TRUE(engine.SetOutputFile(std::string(1023, 'x').c_str()));
    EXPECT_EQ(std::string(engine.Parsed().outputFile), std::string(1023, 'x'));
    // Parsing a new command clears a file name set before it.
    ASSERT_TRUE(engine.ParseCommand("eeprom;"));
    EXPECT_STREQ(engine.Parsed().outputFile, "");
}

TEST_F(CommandEngineTest, FirmwareNoticeGoesToTheSheetForTheActiveDevice)
{
    sheet.activePage = 1;
    // This message is not written to the list; instead the sheet refreshes the device on the
    // active page.
    engine.WriteLine("MSG_FIRMWARE_SUCCESS");
    EXPECT_EQ(sheet.refreshed, std::vector<TapeDevice*>{devices.Get(1)});
    EXPECT_TRUE(list.lines.empty());

    engine.SetSheet(nullptr);  // no sheet known: nothing to refresh
    engine.WriteLine("MSG_FIRMWARE_SUCCESS");
    EXPECT_EQ(sheet.refreshed.size(), 1u);
    EXPECT_TRUE(list.lines.empty());
}

TEST(CommandEngineEmptyList, FirmwareNoticeWithoutDevicesChangesNothing)
{
    DeviceList devices;
    FakeDialogs dialogs;
    FakeBeeper beeper;
    FakeSheet sheet;
    FakeList list;
    CommandEngine engine(devices, dialogs, beeper);
    engine.SetSheet(&sheet);
    engine.SetOutputWindows(&list, nullptr, nullptr);

    // With an empty device list CurrentDrive is null, so there is no device to refresh.
    engine.WriteLine("MSG_FIRMWARE_SUCCESS");
    EXPECT_TRUE(sheet.refreshed.empty());
    EXPECT_TRUE(list.calls.empty());
    EXPECT_EQ(engine.CurrentDrive(), nullptr);
}

TEST(CommandEngineEmptyList, UpgradeWithoutADriveLeavesTheChecksToTheOperation)
{
    DeviceList devices;
    FakeDialogs dialogs;
    FakeBeeper beeper;
    CommandEngine engine(devices, dialogs, beeper);
    RecordingOperations operations(engine);
    operations.imageNewer = false;
    engine.SetDriveOperations(&operations);

    // With no sheet and no drive, the engine neither refuses nor calls IsImageNewer, even though
    // imageNewer is false; only UpgradeFirmware is recorded.
    engine.RunCommand("upgrade;-f:a.bin;");
    engine.WaitForCommand();
    ASSERT_EQ(operations.calls.size(), 1u);
    EXPECT_EQ(operations.calls[0].what, "UpgradeFirmware");
}

struct OutcomeCase {
    const char* name;
    const char* command;
    std::vector<bool> answers;  // operator answers to warnings
    bool operationResult;
    CommandOutcome outcome;
    bool lastResult;
};

// show counts as Ran, yet its result is false. Invalid and Cancelled leave the result false
// whatever operations.result holds.
const OutcomeCase kOutcomeCases[] = {
    {"Invalid", "RWTEST;", {}, true, CommandOutcome::Invalid, false},
    {"Cancelled", "rwtest;", {false}, true, CommandOutcome::Cancelled, false},
    {"WorkerTrue", "rwtest;", {true}, true, CommandOutcome::Ran, true},
    {"WorkerFalse", "etest;", {}, false, CommandOutcome::Ran, false},
    {"SetRunsAtOnceWithItsResult", "set;-speed:2;", {}, true, CommandOutcome::Ran, true},
    {"GetFalse", "get;-speed;", {}, false, CommandOutcome::Ran, false},
    {"ShowIsFalse", "show;", {}, true, CommandOutcome::Ran, false},
};

class CommandOutcomeTest : public CommandEngineTest, public testing::WithParamInterface<OutcomeCase> {};

TEST_P(CommandOutcomeTest, RecordsHowTheCommandEnded)
{
    // Each parameter gets a fresh fixture, so every engine starts at None.
    EXPECT_EQ(engine.LastOutcome(), CommandOutcome::None);
    dialogs.answers = GetParam().answers;
    operations.result = GetParam().operationResult;
    Run(GetParam().command);
    EXPECT_EQ(engine.LastOutcome(), GetParam().outcome);
    EXPECT_EQ(engine.LastResult(), GetParam().lastResult);
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandOutcomeTest, testing::ValuesIn(kOutcomeCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(CommandEngineTest, AnInvalidCommandClearsTheResultOfTheOneBefore)
{
    Run("etest;");
    ASSERT_TRUE(engine.LastResult());
    // bogus is refused, and the refusal resets LastResult from etest's true to false.
    Run("bogus;");
    EXPECT_FALSE(engine.LastResult());
}

}  // namespace
