// The command string of every button of every page class, and the checks a
// page makes before it runs one.
#include <QComboBox>
#include <QLineEdit>
#include <functional>

#include "platform/virtual_clock.h"
#include "ui/DialogTemplates.h"
#include "ui_fixtures.h"

namespace {

namespace Id = ControlId;

// One page per class (two for the LTO page: its speed list differs by family).
const std::vector<DeviceSample> kAllPages = {
    {DriveFamily::Lto1},     {DriveFamily::Lto2},      {DriveFamily::Dds4},
    {DriveFamily::Dat72},    {DriveFamily::Dds3},      {DriveFamily::Travan40, "x", false},
    {DriveFamily::Travan20G}, {DriveFamily::LtoLoader},
};

using Setup = std::function<void(CTapePropertyPage&, RecordingEngine&)>;

// Each helper drives one control through the widget the page exposes for its id. For buttons,
// click() fires the same signal a user press would.
void SetText(CTapePropertyPage& page, int id, const char* text) { page.Edit(id)->setText(QString::fromLatin1(text)); }
void Press(CTapePropertyPage& page, int id) { page.Button(id)->click(); }
void Choose(CTapePropertyPage& page, int id, int entry) { page.DropDown(id)->setCurrentIndex(entry); }

// Runs the setups in order. The vector is captured by value so it outlives the call that built it.
Setup Steps(std::vector<Setup> steps)
{
    return [steps](CTapePropertyPage& page, RecordingEngine& engine) {
        for (const Setup& step : steps) {
            step(page, engine);
        }
    };
}
Setup Text(int id, const char* text)
{
    return [=](CTapePropertyPage& page, RecordingEngine&) { SetText(page, id, text); };
}
Setup Tick(int id)
{
    return [=](CTapePropertyPage& page, RecordingEngine&) { Press(page, id); };
}
Setup Entry(int id, int entry)
{
    return [=](CTapePropertyPage& page, RecordingEngine&) { Choose(page, id, entry); };
}
// These two set flags on the recording engine rather than on the page. The cases show them turning
// into -e and -i in the built command.
Setup ErrorReportOn()
{
    return [](CTapePropertyPage&, RecordingEngine& engine) { engine.errorReport = true; };
}
Setup IgnoreVersionOn()
{
    return [](CTapePropertyPage&, RecordingEngine& engine) { engine.ignoreVersion = true; };
}
// The LTO page's lists start on entry 1; these leave only one list set.
Setup OnlyList(int id, int entry)
{
    // Sets the chosen list to entry and the other three lists to 0, the empty entry. OnlyList(0,
    // 0) leaves all four empty.
    return [=](CTapePropertyPage& page, RecordingEngine&) {
        for (int list : {Id::kCompressionControlList, Id::kCompressionList, Id::kSpeedList, Id::kAutoLoadList}) {
            Choose(page, list, list == id ? entry : 0);
        }
    };
}

// page is an index into kAllPages, and setup may be null.
struct CommandCase {
    const char* name;
    int page;
    Setup setup;
    int button;
    std::vector<std::string> expected;  // the commands issued at once
};

// The strings are compared exactly, spaces included. A space comes before -ts in compression
// tests, and before -f in cartridge memory and EEPROM but not in trace. Read/write tests put a
// space before -fr and compression tests do not. Test sizes default to 200 on LTO, 20 on DDS and
// DAT, and 5 on Travan. Speed entries follow the lists checked in
// Family8SpeedListOffersDefaultAndSevenDownToTwo. If every list is empty, Apply issues nothing.
const CommandCase kCommandCases[] = {
    // LTO drives
    {"LtoReadWrite", 0, nullptr, Id::kReadWriteTest, {"rwtest;-getByIndex:0;-ts:200;"}},
    {"LtoReadWriteErrorsRetension", 0, Steps({ErrorReportOn(), Tick(Id::kRetensionCheck)}), Id::kReadWriteTest,
     {"rwtest;-getByIndex:0;-ts:200;-e; -fr;"}},
    {"LtoCompression", 0, nullptr, Id::kCompressionTest, {"ctest;-getByIndex:0; -ts:200;"}},
    {"LtoCompressionErrorsRetension", 0, Steps({ErrorReportOn(), Tick(Id::kRetensionCheck)}), Id::kCompressionTest,
     {"ctest;-getByIndex:0; -ts:200;-e;-fr;"}},
    {"LtoElectronics", 0, Tick(Id::kElectronicRadio), Id::kElectronicsTest, {"etest;-getByIndex:0;"}},
    {"LtoRetension", 0, Tick(Id::kManualRadio), Id::kRetensionButton, {"retension;-getByIndex:0;"}},
    {"LtoPark", 0, Tick(Id::kManualRadio), Id::kParkButton, {"park;-getByIndex:0;"}},
    {"LtoUnpark", 0, Tick(Id::kManualRadio), Id::kUnparkButton, {"unpark;-getByIndex:0;"}},
    {"LtoUpgrade", 0, Text(Id::kFirmwareFile, "/fw/new.img"), Id::kUpgradeButton,
     {"upgrade;-getByIndex:0;-f:/fw/new.img;"}},
    {"LtoUpgradeIgnoringVersion", 0, Steps({IgnoreVersionOn(), Text(Id::kFirmwareFile, "a.img")}), Id::kUpgradeButton,
     {"upgrade;-getByIndex:0;-f:a.img;-i;"}},
    {"LtoLogPages", 0, Text(Id::kSaveToFile, "ignored.bin"), Id::kRetrieveButton, {"logpages;-getByIndex:0;"}},
    {"LtoTrace", 0, Steps({Tick(Id::kTraceCheck), Text(Id::kSaveToFile, "t.bin")}), Id::kRetrieveButton,
     {"trace;-getByIndex:0;-f:t.bin;"}},
    {"LtoCartridgeMemory", 0, Steps({Tick(Id::kCartridgeMemoryCheck), Text(Id::kSaveToFile, "c.bin")}),
     Id::kRetrieveButton, {"cmemory;-getByIndex:0; -f:c.bin;"}},
    {"LtoEeprom", 0, Steps({Tick(Id::kEepromCheck), Text(Id::kSaveToFile, "e.bin")}), Id::kRetrieveButton,
     {"eeprom;-getByIndex:0; -f:e.bin;"}},
    {"LtoApplyStartsWithTheFirstList", 0, nullptr, Id::kApplyButton, {"get;-compdefault;-getByIndex:0;"}},
    {"LtoCompressionControlOn", 0, OnlyList(Id::kCompressionControlList, 3), Id::kApplyButton,
     {"set;-compdefault:on;-getByIndex:0;"}},
    {"LtoCompressionControlScsi", 0, OnlyList(Id::kCompressionControlList, 2), Id::kApplyButton,
     {"set;-compdefault:scsi;-getByIndex:0;"}},
    {"LtoDisableCompression", 0, OnlyList(Id::kCompressionList, 3), Id::kApplyButton, {"disablecomp;-getByIndex:0;"}},
    {"Lto1Speed16", 0, OnlyList(Id::kSpeedList, 3), Id::kApplyButton, {"set;-speed:16;-getByIndex:0;"}},
    {"Lto1Speed8", 0, OnlyList(Id::kSpeedList, 7), Id::kApplyButton, {"set;-speed:8;-getByIndex:0;"}},
    {"LtoAutoLoadHold", 0, OnlyList(Id::kAutoLoadList, 3), Id::kApplyButton, {"set;-load:hold;-getByIndex:0;"}},
    {"LtoViewLoad", 0, OnlyList(Id::kAutoLoadList, 1), Id::kApplyButton, {"get;-load;-getByIndex:0;"}},
    {"LtoApplyAllEmpty", 0, OnlyList(0, 0), Id::kApplyButton, {}},
    {"Lto2SecondPageRetension", 1, Tick(Id::kRetensionCheck), Id::kReadWriteTest,
     {"rwtest;-getByIndex:1;-ts:200; -fr;"}},
    {"Lto2SpeedDefault", 1, OnlyList(Id::kSpeedList, 2), Id::kApplyButton, {"set;-speed:0;-getByIndex:1;"}},
    {"Lto2Speed7", 1, OnlyList(Id::kSpeedList, 3), Id::kApplyButton, {"set;-speed:7;-getByIndex:1;"}},
    {"Lto2Speed2", 1, OnlyList(Id::kSpeedList, 8), Id::kApplyButton, {"set;-speed:2;-getByIndex:1;"}},
    // DDS4 and DAT 72
    {"Dds4ReadWrite", 2, ErrorReportOn(), Id::kReadWriteTest, {"rwtest;-getByIndex:2;-ts:20;-e;"}},
    {"Dds4Compression", 2, nullptr, Id::kCompressionTest, {"ctest;-getByIndex:2; -ts:20;"}},
    {"Dds4Electronics", 2, Tick(Id::kElectronicRadio), Id::kElectronicsTest, {"etest;-getByIndex:2;"}},
    {"Dds4Upgrade", 2, Text(Id::kFirmwareFile, "d.bin"), Id::kUpgradeButton, {"upgrade;-getByIndex:2;-f:d.bin;"}},
    {"Dds4LogPages", 2, nullptr, Id::kRetrieveButton, {"logpages;-getByIndex:2;"}},
    {"Dds4Trace", 2, Steps({Tick(Id::kTraceCheck), Text(Id::kSaveToFile, "t.bin")}), Id::kRetrieveButton,
     {"trace;-getByIndex:2;-f:t.bin;"}},
    {"Dds4CompressionStatus", 2, nullptr, Id::kApplyButton, {"compstatus;-getByIndex:2;"}},
    {"Dds4EnableCompression", 2, Entry(Id::kCompressionList, 1), Id::kApplyButton, {"enablecomp;-getByIndex:2;"}},
    {"Dat72ReadWrite", 3, nullptr, Id::kReadWriteTest, {"rwtest;-getByIndex:3;-ts:20;"}},
    {"Dat72DisableCompression", 3, Entry(Id::kCompressionList, 2), Id::kApplyButton, {"disablecomp;-getByIndex:3;"}},
    // DDS3
    {"Dds3ReadWrite", 4, nullptr, Id::kReadWriteTest, {"rwtest;-getByIndex:4;-ts:20;"}},
    {"Dds3Compression", 4, ErrorReportOn(), Id::kCompressionTest, {"ctest;-getByIndex:4; -ts:20;-e;"}},
    {"Dds3LogPagesAlways", 4, Tick(Id::kLogPagesCheck), Id::kRetrieveButton, {"logpages;-getByIndex:4;"}},
    {"Dds3Upgrade", 4, Text(Id::kFirmwareFile, "3.bin"), Id::kUpgradeButton, {"upgrade;-getByIndex:4;-f:3.bin;"}},
    {"Dds3Apply", 4, nullptr, Id::kApplyButton, {"compstatus;-getByIndex:4;"}},
    // Travan 40
    {"Travan40ReadWriteRetension", 5, Tick(Id::kRetensionCheck), Id::kReadWriteTest,
     {"rwtest;-getByIndex:5;-ts:5; -fr;"}},
    {"Travan40Electronics", 5, Tick(Id::kElectronicRadio), Id::kTravan40Electronics, {"etest;-getByIndex:5;"}},
    {"Travan40Retension", 5, Tick(Id::kManualRadio), Id::kRetensionButton, {"retension;-getByIndex:5;"}},
    {"Travan40Upgrade", 5, Text(Id::kFirmwareFile, "t.dfi"), Id::kUpgradeButton, {"upgrade;-getByIndex:5;-f:t.dfi;"}},
    {"Travan40LogPages", 5, nullptr, Id::kRetrieveButton, {"logpages;-getByIndex:5;"}},
    // Travan
    {"TravanReadWrite", 6, nullptr, Id::kReadWriteTest, {"rwtest;-getByIndex:6;-ts:5;"}},
    {"TravanCompressionRetension", 6, Tick(Id::kRetensionCheck), Id::kCompressionTest,
     {"ctest;-getByIndex:6; -ts:5;-fr;"}},
    {"TravanRetension", 6, Tick(Id::kManualRadio), Id::kRetensionButton, {"retension;-getByIndex:6;"}},
    {"TravanLogPages", 6, nullptr, Id::kRetrieveButton, {"logpages;-getByIndex:6;"}},
    // Loader
    {"LoaderSelfDiagnostic", 7, nullptr, Id::kElectronicsTest, {"etest;-getByIndex:7;"}},
    {"LoaderLogPages", 7, nullptr, Id::kRetrieveButton, {"logpages;-getByIndex:7;"}},
};

// Every case opens all eight pages, so a case's page index matches the getByIndex in its strings.
class PageCommandTest : public SheetFixture, public testing::WithParamInterface<CommandCase> {};

TEST_P(PageCommandTest, BuildsTheCommandString)
{
    const CommandCase& c = GetParam();
    Open(kAllPages);
    CTapePropertyPage& page = Page(c.page);
    // A null setup presses the button on the page just as it opened.
    if (c.setup) {
        c.setup(page, engine);
    }
    Click(page, c.button);
    // Holds only the commands issued at once. For Apply, only the first list's command appears
    // here; the others follow later, as ApplySequenceTest shows.
    EXPECT_EQ(engine.commands, c.expected);
    // The streamed front() is only evaluated when the expectation fails, that is, when messages is
    // not empty.
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().first;
}

// Each case's name becomes its test name, so the names must be unique.
INSTANTIATE_TEST_SUITE_P(EveryButton, PageCommandTest, testing::ValuesIn(kCommandCases),
                         [](const testing::TestParamInfo<CommandCase>& param) { return std::string(param.param.name); });

struct ValidationCase {
    const char* name;
    int page;
    Setup setup;
    int button;
    const char* message;          // null: the command runs
    const char* expectedCommand;  // when it runs
};

// The test size must be all digits and greater than 4. A leading zero passes and is sent as typed.
// A sign, a leading blank or a letter is refused. A 23-digit size still counts as greater than 4
// and is sent unchanged. The DDS4 page has its own wording for a missing trace name.
const ValidationCase kValidationCases[] = {
    {"SizeFourRefused", 0, Text(Id::kTestSize, "4"), Id::kReadWriteTest, CTapePropertyPage::kTestSizeMessage, nullptr},
    {"SizeFiveRuns", 0, Text(Id::kTestSize, "5"), Id::kReadWriteTest, nullptr, "rwtest;-getByIndex:0;-ts:5;"},
    {"LeadingZeroKept", 0, Text(Id::kTestSize, "05"), Id::kReadWriteTest, nullptr, "rwtest;-getByIndex:0;-ts:05;"},
    {"EmptySizeRefused", 0, Text(Id::kTestSize, ""), Id::kReadWriteTest, CTapePropertyPage::kTestSizeMessage, nullptr},
    {"LetterRefused", 0, Text(Id::kTestSize, "2O0"), Id::kCompressionTest, CTapePropertyPage::kTestSizeMessage, nullptr},
    {"SignRefused", 2, Text(Id::kTestSize, "+20"), Id::kReadWriteTest, CTapePropertyPage::kTestSizeMessage, nullptr},
    {"BlankRefused", 6, Text(Id::kTestSize, " 20"), Id::kCompressionTest, CTapePropertyPage::kTestSizeMessage, nullptr},
    {"HugeSizeIsGreaterThanFour", 0, Text(Id::kTestSize, "99999999999999999999999"), Id::kReadWriteTest, nullptr,
     "rwtest;-getByIndex:0;-ts:99999999999999999999999;"},
    {"FirmwareNameMissing", 0, nullptr, Id::kUpgradeButton, CTapePropertyPage::kFirmwareNameMessage, nullptr},
    {"Dds3FirmwareNameMissing", 4, nullptr, Id::kUpgradeButton, CTapePropertyPage::kFirmwareNameMessage, nullptr},
    {"TraceNameMissing", 0, Tick(Id::kTraceCheck), Id::kRetrieveButton, CTapePropertyPage::kFileNameMessage, nullptr},
    {"EepromNameMissing", 0, Tick(Id::kEepromCheck), Id::kRetrieveButton, CTapePropertyPage::kFileNameMessage, nullptr},
    {"Dds4TraceNameMissing", 2, Tick(Id::kTraceCheck), Id::kRetrieveButton,
     "A valid trace \"File Name\" must be entered.", nullptr},
    // A separator in a file name would add options to the command.
    {"SemicolonInFirmwareName", 0, Text(Id::kFirmwareFile, "x.img;-i"), Id::kUpgradeButton,
     "A file name cannot contain a semicolon: x.img;-i", nullptr},
    {"SemicolonInTraceName", 2, Steps({Tick(Id::kTraceCheck), Text(Id::kSaveToFile, "a;b")}), Id::kRetrieveButton,
     "A file name cannot contain a semicolon: a;b", nullptr},
};

class PageValidationTest : public SheetFixture, public testing::WithParamInterface<ValidationCase> {};

TEST_P(PageValidationTest, RefusesBadInputWithAMessage)
{
    const ValidationCase& c = GetParam();
    Open(kAllPages);
    CTapePropertyPage& page = Page(c.page);
    if (c.setup) {
        c.setup(page, engine);
    }
    Click(page, c.button);
    // A refused press issues no command and shows exactly one message, the expected one.
    if (c.message != nullptr) {
        EXPECT_TRUE(engine.commands.empty());
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].first, c.message);
    } else {
        EXPECT_TRUE(dialogs.messages.empty());
        EXPECT_EQ(engine.commands, std::vector<std::string>{c.expectedCommand});
    }
}

INSTANTIATE_TEST_SUITE_P(Checks, PageValidationTest, testing::ValuesIn(kValidationCases),
                         [](const testing::TestParamInfo<ValidationCase>& param) { return std::string(param.param.name); });

// Apply: the lists in order, each command after the previous one has ended
// and at least a second after it was issued.
class ApplySequenceTest : public SheetFixture {
protected:
    // Installed for the fixture's lifetime, so the Apply pauses run on this clock and not on real
    // time.
    platform::VirtualClock clock;
    platform::ScopedClock installed{clock};
};

TEST_F(ApplySequenceTest, IssuesTheFourListsInOrderPacedAndAfterEachHasEnded)
{
    Open({{DriveFamily::Lto1}});
    CTapePropertyPage& page = Page(0);
    // Entries chosen to give off, enable, the automatic speed (sent as 0) and load on, as the
    // expected strings below show.
    Choose(page, Id::kCompressionControlList, 4);
    Choose(page, Id::kCompressionList, 2);
    Choose(page, Id::kSpeedList, 2);
    Choose(page, Id::kAutoLoadList, 2);
    Click(page, Id::kApplyButton);
    // The first list's command goes out at once. Each later one needs a full 1000 ms since the
    // previous issue and an engine that is no longer busy.
    EXPECT_EQ(engine.commands.size(), 1u);

    PumpFor(60);
    clock.advance(999);
    PumpFor(60);
    // 999 ms is one short of the pause, so nothing new is issued.
    EXPECT_EQ(engine.commands.size(), 1u) << "the pause is a full second";
    // While a press is refused the sequence goes on.
    Click(page, Id::kReadWriteTest);
    EXPECT_EQ(engine.beeps, 1);

    clock.advance(1);
    ASSERT_TRUE(PumpUntil([&] { return engine.commands.size() == 2; }));

    // While the engine reports busy, even 5000 ms does not release the next command.
    engine.busy = true;  // the second command is still running
    clock.advance(5000);
    PumpFor(60);
    EXPECT_EQ(engine.commands.size(), 2u);
    engine.busy = false;
    // Clearing busy releases the third command with no further advance, since more than a second
    // has already passed.
    ASSERT_TRUE(PumpUntil([&] { return engine.commands.size() == 3; }));
    clock.advance(1000);
    ASSERT_TRUE(PumpUntil([&] { return engine.commands.size() == 4; }));
    // After the fourth command, the page is no longer applying.
    EXPECT_FALSE(page.Applying());

    const std::vector<std::string> expected = {
        "set;-compdefault:off;-getByIndex:0;",
        "enablecomp;-getByIndex:0;",
        "set;-speed:0;-getByIndex:0;",
        "set;-load:on;-getByIndex:0;",
    };
    EXPECT_EQ(engine.commands, expected);
}

// The two empty lists are skipped without a pause of their own. Only one 1000 ms advance separates
// the two view commands.
TEST_F(ApplySequenceTest, SkipsEmptyListsWithoutAPauseForThem)
{
    Open({{DriveFamily::Lto2}});
    CTapePropertyPage& page = Page(0);
    Choose(page, Id::kCompressionControlList, 0);
    Choose(page, Id::kCompressionList, 0);
    Choose(page, Id::kSpeedList, 1);
    Choose(page, Id::kAutoLoadList, 1);
    Click(page, Id::kApplyButton);
    clock.advance(1000);
    ASSERT_TRUE(PumpUntil([&] { return engine.commands.size() == 2; }));
    EXPECT_EQ(engine.commands, (std::vector<std::string>{"get;-speed;-getByIndex:0;", "get;-load;-getByIndex:0;"}));
}

// LTO-1 speeds run from 16 down to 8 in steps of 2, and LTO-2 offers 7 down to 2. The LTO-2 list
// opens on entry 1, View Current Speed.
TEST_F(SheetFixture, Family8SpeedListOffersDefaultAndSevenDownToTwo)
{
    Open({{DriveFamily::Lto1}, {DriveFamily::Lto2}});
    auto items = [](QComboBox* list) {
        std::vector<std::string> texts;
        for (int i = 0; i < list->count(); ++i) {
            texts.push_back(list->itemText(i).toStdString());
        }
        return texts;
    };
    EXPECT_EQ(items(Page(0).DropDown(Id::kSpeedList)),
              (std::vector<std::string>{"", "View Current Speed", "Set Speed: Auto", "Set Speed: 16", "Set Speed: 14",
                                        "Set Speed: 12", "Set Speed: 10", "Set Speed: 8"}));
    EXPECT_EQ(items(Page(1).DropDown(Id::kSpeedList)),
              (std::vector<std::string>{"", "View Current Speed", "default", "7", "6", "5", "4", "3", "2"}));
    EXPECT_EQ(Page(1).DropDown(Id::kSpeedList)->currentIndex(), 1);
}

}  // namespace
