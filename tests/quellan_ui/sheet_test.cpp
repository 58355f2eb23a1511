// The sheet and the pages' shared rules: captions, panels, busy behaviour,
// the refresh timer, Clear and Save, file choosers and the hot keys.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "app/CommandEngine.h"
#include "devices/DeviceList.h"
#include "ui/DialogTemplates.h"
#include "ui/OutputWidgets.h"
#include "ui/ProgramServices.h"
#include "ui_fixtures.h"

namespace {

namespace Id = ControlId;

// Drives a CDiagnosticPropertySheet through SheetFixture with sample devices and a recording
// engine and dialog provider, then checks tab captions, panel visibility, busy-state refusals,
// output binding and timer refresh against what those fakes recorded. Each test calls Open with
// one DeviceSample per page, reaches pages through Page and Click, and reads engine.commands,
// engine.beeps and the dialogs queues afterwards. Setting engine.busy stands for a running
// command. LogFileTest instead builds its own sheet over a real CommandEngine so that Save, Clear
// and the hot keys act on real log lines and a real file.
struct CaptionCase {
    DeviceSample device;
    const char* caption;
};

TEST_F(SheetFixture, TabCaptionsFollowTheFamilyAndSerialRules)
{
    // Rows are in page order. A serial of "UNAVAILABLE" in either case leaves only the family text
    // and padding, so Lto1 gives "LTO   ". Travan captions never show the serial: Travan8G with
    // the third field true reads "Travan  SCSI ", and with it false reads "IDE/ATAPI".
    const CaptionCase cases[] = {
        {{DriveFamily::Lto2, "HU1234"}, "LTO  HU1234"},
        {{DriveFamily::Lto1, "UNAVAILABLE  "}, "LTO   "},
        {{DriveFamily::Dat72, "D72"}, "DAT 72  D72"},
        {{DriveFamily::Dds4, "unavailable"}, "DDS4 (DAT)   "},
        {{DriveFamily::Dds3, "S3"}, "DDS3 (DAT)  S3"},
        {{DriveFamily::Travan40, "T40"}, "Travan 40,  IDE/ATAPI  "},
        {{DriveFamily::Travan8G, "T8", true}, "Travan  SCSI "},
        {{DriveFamily::Travan20G, "T20", false}, "Travan  IDE/ATAPI "},
        {{DriveFamily::Lto2Loader, "L2"}, "LTO Loader  L2"},
    };
    std::vector<DeviceSample> samples;
    for (const CaptionCase& c : cases) {
        samples.push_back(c.device);
    }
    Open(samples);
    // Checked first so that the loop below cannot index past the end of cases when extra pages
    // appear.
    ASSERT_EQ(sheet->PageCount(), int(std::size(cases)));
    for (int i = 0; i < sheet->PageCount(); ++i) {
        EXPECT_EQ(sheet->Tabs()->tabText(i).toStdString(), cases[i].caption) << "page " << i;
    }
}

TEST_F(SheetFixture, ADeviceOutsideTheFamiliesGetsNoPage)
{
    // The None family gets no page, so two devices yield one page and the Dds4 device becomes page
    // 0.
    Open({{DriveFamily::None}, {DriveFamily::Dds4}});
    EXPECT_EQ(sheet->PageCount(), 1);
}

TEST_F(SheetFixture, HasOnlyExitCanBeMinimisedAndCarriesCaptionAndIcon)
{
    Open({{DriveFamily::Lto1}});
    EXPECT_EQ(sheet->windowTitle().toStdString(), "Quellan 4.1");
    EXPECT_TRUE(sheet->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(sheet->windowIcon().isNull());
    std::vector<std::string> buttons;
    for (QPushButton* button : sheet->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
        buttons.push_back(button->text().toStdString());
    }
    EXPECT_EQ(buttons, std::vector<std::string>{"Exit"});
    // The refresh timer runs from Open onward, and Exit must both hide the sheet and stop it.
    EXPECT_TRUE(sheet->TimerActive());
    sheet->ExitButton()->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(sheet->TimerActive());
}

TEST_F(SheetFixture, ExitWhileACommandRunsOnlyBeeps)
{
    Open({{DriveFamily::Lto1}});
    // A busy engine makes Exit refuse: one beep is recorded and the sheet stays shown.
    engine.busy = true;
    sheet->ExitButton()->click();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(engine.beeps, 1);
}

TEST_F(SheetFixture, CommandsOfTheThirdPageCarryIndexTwo)
{
    Open({{DriveFamily::Dds4}, {DriveFamily::Dds4}, {DriveFamily::Dds4}});
    Click(Page(2), Id::kRetrieveButton);
    // The page's position in the sheet, not anything on the device, becomes the getByIndex
    // argument; the click also leaves page 2 active.
    EXPECT_EQ(engine.commands, std::vector<std::string>{"logpages;-getByIndex:2;"});
    EXPECT_EQ(sheet->ActivePageIndex(), 2);
}

TEST_F(SheetFixture, EveryPageIsInitialisedAtStartAndPageZeroIsInFront)
{
    Open({{DriveFamily::Lto1}, {DriveFamily::Dds3}, {DriveFamily::LtoLoader}});
    EXPECT_EQ(sheet->GetActiveIndex(), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(sheet->TapePage(i)->Initialized()) << i;
        EXPECT_EQ(sheet->TapePage(i)->Mode(), 0);
    }
    // The default test size depends on the family: 200 for the Lto1 page and 20 for the Dds3 page,
    // while the LTO write bar tops out at 50.
    EXPECT_EQ(sheet->TapePage(0)->Edit(Id::kTestSize)->text().toStdString(), "200");
    EXPECT_EQ(sheet->TapePage(1)->Edit(Id::kTestSize)->text().toStdString(), "20");
    EXPECT_EQ(sheet->TapePage(0)->Progress(Id::kWriteBar)->maximum(), 50);
}

// One row per family and mode radio, listing control ids expected visible, hidden, enabled and
// disabled after that radio is clicked; empty lists skip a check.
struct PanelCase {
    DriveFamily family;
    int radio;
    std::vector<int> visible;
    std::vector<int> hidden;
    std::vector<int> enabled;
    std::vector<int> disabled;
};

TEST_F(SheetFixture, EachModeShowsItsPanelAndEnablesItsTests)
{
    const PanelCase cases[] = {
        {DriveFamily::Lto1, Id::kTestsRadio, {1016, 1025, 1027, 1013}, {1045, 1051, 1037, 1019, 1020},
         {1025, 1026, 1001, 1013, 1022}, {1027}},
        {DriveFamily::Lto1, Id::kElectronicRadio, {1016, 1027}, {1045}, {1027}, {1025, 1026, 1001, 1014, 1022}},
        {DriveFamily::Lto1, Id::kRetrieveRadio, {1045, 1046, 1041}, {1016, 1025, 1051}, {}, {}},
        {DriveFamily::Lto1, Id::kSettingsRadio, {1051, 1053, 1057}, {1016, 1045}, {}, {}},
        {DriveFamily::Lto1, Id::kUpgradeRadio, {1037, 1038, 1034}, {1016, 1051}, {}, {}},
        {DriveFamily::Lto1, Id::kManualRadio, {1019, 1020, 1023, 1024}, {1016, 1037}, {}, {}},
        {DriveFamily::Travan40, Id::kTestsRadio, {1075, 1022}, {1019}, {1025, 1022}, {1075}},
        {DriveFamily::Travan40, Id::kElectronicRadio, {1075}, {}, {1075}, {1025, 1022}},
        {DriveFamily::Travan40, Id::kManualRadio, {1019, 1020}, {1016}, {}, {}},
        {DriveFamily::LtoLoader, Id::kElectronicRadio, {1083, 1016, 1027}, {1045, 1034, 1038, 1006}, {1027}, {}},
        {DriveFamily::LtoLoader, Id::kRetrieveRadio, {1083, 1045, 1046}, {1016, 1027}, {}, {}},
    };
    for (const PanelCase& c : cases) {
        // Every row starts from a freshly opened single-page sheet, so no mode left over from the
        // previous row leaks in. gtest still runs TearDown once more after the test ends.
        TearDown();
        Open({{c.family}});
        CTapePropertyPage& page = Page(0);
        Click(page, c.radio);
        for (int id : c.visible) {
            EXPECT_TRUE(page.Control(id)->isVisible()) << "radio " << c.radio << " control " << id;
        }
        for (int id : c.hidden) {
            EXPECT_FALSE(page.Control(id)->isVisible()) << "radio " << c.radio << " control " << id;
        }
        for (int id : c.enabled) {
            EXPECT_TRUE(page.Control(id)->isEnabled()) << "radio " << c.radio << " control " << id;
        }
        for (int id : c.disabled) {
            EXPECT_FALSE(page.Control(id)->isEnabled()) << "radio " << c.radio << " control " << id;
        }
    }
}

TEST_F(SheetFixture, PagesWithoutAControlDoNotHaveIt)
{
    Open({{DriveFamily::Dds3}, {DriveFamily::Travan20G}, {DriveFamily::LtoLoader}});
    // Each family drops whole controls rather than hiding them, so HasControl is false, not merely
    // invisible.
    for (int id : {Id::kElectronicRadio, Id::kElectronicsTest, Id::kTraceCheck, Id::kSaveToFile, Id::kBrowseSaveTo}) {
        EXPECT_FALSE(Page(0).HasControl(id)) << "DDS3 control " << id;
    }
    for (int id : {Id::kUpgradeRadio, Id::kUpgradeButton, Id::kSettingsRadio}) {
        EXPECT_FALSE(Page(1).HasControl(id)) << "Travan control " << id;
    }
    EXPECT_FALSE(Page(2).HasControl(Id::kWriteBar));
}

TEST_F(SheetFixture, TravanWithoutCompressionKeepsTheCompressionTestDisabled)
{
    // The fourth sample field is the only difference between the two pages and decides whether the
    // compression test can ever be enabled.
    Open({{DriveFamily::Travan8G, "", true, false}, {DriveFamily::Travan8G, "", true, true}});
    CTapePropertyPage& plain = Page(0);
    // Going to Retrieve and back to Tests shows that re-entering Tests mode does not re-enable the
    // compression test on the plain page.
    Click(plain, Id::kRetrieveRadio);
    Click(plain, Id::kTestsRadio);
    EXPECT_FALSE(plain.Control(Id::kCompressionTest)->isEnabled());
    EXPECT_TRUE(plain.Control(Id::kReadWriteTest)->isEnabled());
    EXPECT_TRUE(Page(1).Control(Id::kCompressionTest)->isEnabled());
}

TEST_F(SheetFixture, LoaderShowsExactlyOneBarCodeLabelAndNoUpgrade)
{
    // The fifth field picks which bar code label appears; both devices are loaders and so also
    // lose the ids checked below.
    Open({{DriveFamily::LtoLoader, "A", true, false, true}, {DriveFamily::Lto2Loader, "B", true, false, false}});
    struct {
        int page;
        bool installed;
    } cases[] = {{0, true}, {1, false}};
    for (const auto& c : cases) {
        CTapePropertyPage& page = Page(c.page);
        EXPECT_EQ(page.Control(1078)->isVisible(), c.installed) << c.page;
        EXPECT_EQ(page.Control(1077)->isVisible(), !c.installed) << c.page;
        // Only the label that is shown has its text checked, for example page 1 with no scanner
        // shows "Not Installed" on 1077.
        EXPECT_EQ(static_cast<QLabel*>(page.Control(c.installed ? 1078 : 1077))->text().toStdString(),
                  c.installed ? "Bar Code Scanner:  Installed" : "Bar Code Scanner:  Not Installed");
        for (int id : {1006, 1034, 1038, 1039, 1079, 1082, 1084}) {
            EXPECT_FALSE(page.Control(id)->isVisible()) << "control " << id;
        }
    }
}

// The four retrieve checkboxes behave like radio buttons: checking one clears the others. Log
// Pages is the default and keeps the save-to field disabled.
TEST_F(SheetFixture, RetrieveChoicesActAsOneChoice)
{
    Open({{DriveFamily::Lto1}, {DriveFamily::Dds3}});
    CTapePropertyPage& page = Page(0);
    Click(page, Id::kRetrieveRadio);
    EXPECT_TRUE(page.IsChecked(Id::kLogPagesCheck));
    EXPECT_FALSE(page.Control(Id::kSaveToFile)->isEnabled());
    Click(page, Id::kEepromCheck);
    page.Edit(Id::kSaveToFile)->setText("dump.bin");
    // Choosing EEPROM enables the save-to field and clears Log Pages, so a typed name is accepted.
    EXPECT_TRUE(page.Control(Id::kSaveToFile)->isEnabled());
    EXPECT_FALSE(page.IsChecked(Id::kLogPagesCheck));
    Click(page, Id::kTraceCheck);
    EXPECT_FALSE(page.IsChecked(Id::kEepromCheck));
    EXPECT_TRUE(page.IsChecked(Id::kTraceCheck));
    // Log Pages empties the save-to name and cannot be cleared by a second click.
    Click(page, Id::kLogPagesCheck);
    // The second click must not uncheck it.
    Click(page, Id::kLogPagesCheck);
    EXPECT_TRUE(page.IsChecked(Id::kLogPagesCheck));
    EXPECT_FALSE(page.IsChecked(Id::kTraceCheck));
    EXPECT_TRUE(page.Edit(Id::kSaveToFile)->text().isEmpty());

    CTapePropertyPage& dds3 = Page(1);
    // The DDS3 page has no trace or save-to controls but still accepts the Log Pages choice.
    Click(dds3, Id::kLogPagesCheck);
    EXPECT_TRUE(dds3.IsChecked(Id::kLogPagesCheck));
}

TEST_F(SheetFixture, WhileACommandRunsButtonsBeepAndRadiosKeepTheirMode)
{
    Open({{DriveFamily::Lto1}, {DriveFamily::Dds4}});
    CTapePropertyPage& page = Page(0);
    engine.busy = true;
    // Eight action buttons, one beep each, and none may reach the engine or open a chooser.
    for (int id : {Id::kReadWriteTest, Id::kCompressionTest, Id::kClearButton, Id::kSaveButton, Id::kUpgradeButton,
                   Id::kRetrieveButton, Id::kApplyButton, Id::kBrowseFirmware}) {
        Click(page, id);
    }
    EXPECT_TRUE(engine.commands.empty());
    EXPECT_EQ(engine.beeps, 8);
    EXPECT_TRUE(dialogs.saveRequests.empty() && dialogs.openRequests.empty());

    // Mode radios are refused too: the page snaps back to Tests (mode 0) with its group still
    // shown.
    Click(page, Id::kUpgradeRadio);
    EXPECT_EQ(page.Mode(), 0);
    EXPECT_TRUE(page.IsChecked(Id::kTestsRadio));
    EXPECT_FALSE(page.IsChecked(Id::kUpgradeRadio));
    EXPECT_TRUE(page.Control(Id::kTestsGroup)->isVisible());
    EXPECT_FALSE(page.Control(Id::kUpgradeGroup)->isVisible());
    // The retrieve choices still work.
    Click(page, Id::kTraceCheck);
    EXPECT_TRUE(page.IsChecked(Id::kTraceCheck));
}

TEST_F(SheetFixture, TheTabStaysOnTheRunningPage)
{
    Open({{DriveFamily::Lto1}, {DriveFamily::Dds4}});
    engine.busy = true;
    QTabBar* bar = sheet->Tabs()->tabBar();
    // A real mouse click on tab 1 while busy is expected to leave page 0 in front.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet->GetActiveIndex(), 0);
    // A change that gets through anyway is undone.
    sheet->Tabs()->setCurrentIndex(1);
    // The revert may happen after the event loop runs, so the test pumps events until page 0 is
    // back in front, then checks the sheet's own idea of the active page.
    ASSERT_TRUE(PumpUntil([&] { return sheet->GetActiveIndex() == 0; }));
    EXPECT_EQ(sheet->ActivePageIndex(), 0);

    // Once the engine is idle the same click switches pages.
    engine.busy = false;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    EXPECT_EQ(sheet->GetActiveIndex(), 1);
}

TEST_F(SheetFixture, SwitchingPagesKeepsWhatWasTyped)
{
    Open({{DriveFamily::Lto1}, {DriveFamily::Dds4}});
    Page(0).Edit(Id::kTestSize)->setText("77");
    // Called only to bring page 1 forward, so that page 0 is left and re-entered before the test
    // runs.
    Page(1);
    Click(Page(0), Id::kReadWriteTest);
    EXPECT_EQ(Page(0).Edit(Id::kTestSize)->text().toStdString(), "77");
    // The typed size travels into the command as -ts:77 together with the page's index.
    EXPECT_EQ(engine.commands, std::vector<std::string>{"rwtest;-getByIndex:0;-ts:77;"});
}

TEST_F(SheetFixture, TheShownPageReceivesTheOutput)
{
    Open({{DriveFamily::Lto1}, {DriveFamily::LtoLoader}});
    // Showing the loader page binds its log list to the engine but no write bar, since loader
    // pages have none.
    Page(1);
    ASSERT_NE(engine.boundList, nullptr);
    EXPECT_EQ(engine.boundWriteBar, nullptr);
    engine.boundList->AddLine("loader line");
    EXPECT_EQ(sheet->TapePage(1)->List(Id::kLogList)->count(), 1);
    Page(0);
    // Switching to page 0 rebinds both outputs, so the next line lands in the drive page's list,
    // not the loader's.
    ASSERT_NE(engine.boundWriteBar, nullptr);
    engine.boundList->AddLine("drive line");
    EXPECT_EQ(sheet->TapePage(0)->List(Id::kLogList)->item(0)->text().toStdString(), "drive line");
}

TEST_F(SheetFixture, TheTimerRefreshesThePageOnceTheCommandHasEnded)
{
    Open({{DriveFamily::Lto2}});
    CTapePropertyPage& page = Page(0);
    const std::string before = page.Header();
    engine.busy = true;
    // A tick while busy must not refresh; the header model changes afterward but the label keeps
    // the old text.
    sheet->OnTimer();
    devices[0]->SetRevision("B9.9");
    sheet->OnFirmwareSuccess(*devices[0]);
    EXPECT_NE(page.Header(), before);
    auto shown = [&] { return static_cast<QLabel*>(page.Control(Id::kHeader))->text().toStdString(); };
    EXPECT_EQ(shown(), before) << "shown only with the next refresh";
    engine.busy = false;
    // The first idle tick copies the new header, which now carries the revision set above.
    sheet->OnTimer();
    EXPECT_EQ(shown(), page.Header());
    EXPECT_NE(shown().find("B9.9"), std::string::npos);
}

TEST_F(SheetFixture, FileChoosersFillTheirFields)
{
    Open({{DriveFamily::Lto1}, {DriveFamily::Dds4}, {DriveFamily::Travan40}});
    CTapePropertyPage& lto = Page(0);
    // Paths are handed out in order, one per chooser opened; nullopt stands for a cancelled
    // chooser.
    dialogs.paths = {std::string("/fw/lto.img"), std::nullopt};
    Click(lto, Id::kUpgradeRadio);
    Click(lto, Id::kBrowseFirmware);
    ASSERT_EQ(dialogs.openRequests.size(), 1u);
    EXPECT_EQ(dialogs.openRequests[0].title, "Firmware File Selector");
    EXPECT_EQ(dialogs.openRequests[0].filter, "Firmware Files (*.img)|*.img||");
    EXPECT_EQ(lto.Edit(Id::kFirmwareFile)->text().toStdString(), "/fw/lto.img");
    EXPECT_EQ(lto.Edit(Id::kFirmwareFile)->selectedText().toStdString(), "/fw/lto.img");
    // Selecting the whole name after a pick is also checked above.
    Click(lto, Id::kBrowseFirmware);  // cancelled: the name stays
    EXPECT_EQ(lto.Edit(Id::kFirmwareFile)->text().toStdString(), "/fw/lto.img");

    dialogs.paths = {std::string("/tmp/trace.bin")};
    Click(lto, Id::kRetrieveRadio);
    Click(lto, Id::kTraceCheck);
    Click(lto, Id::kBrowseSaveTo);
    ASSERT_EQ(dialogs.saveRequests.size(), 1u);
    // The save-to chooser asks before overwriting and passes the chosen name straight to the
    // engine as its output file.
    EXPECT_TRUE(dialogs.saveRequests[0].overwritePrompt);
    EXPECT_EQ(lto.Edit(Id::kSaveToFile)->text().toStdString(), "/tmp/trace.bin");
    EXPECT_EQ(engine.outputFile, "/tmp/trace.bin");

    struct {
        int page;
        const char* filter;
    } filters[] = {{1, "Firmware Files (*.bin)|*.bin||"}, {2, "Firmware Files (*.dfi)|*.dfi||"}};
    for (const auto& f : filters) {
        dialogs.paths = {std::nullopt};
        Click(Page(f.page), Id::kBrowseFirmware);
        EXPECT_EQ(dialogs.openRequests.back().filter, f.filter);
    }
}

// Clear and Save against the real engine's log.
class LogFileTest : public SheetFixture {
protected:
    void SetUp() override
    {
        SheetFixture::SetUp();
        // The process id keeps parallel runs from sharing one log file; any leftover file is
        // removed so appends start from empty.
        path = std::filesystem::temp_directory_path() / ("quellan-ui-" + std::to_string(::getpid()) + ".log");
        std::filesystem::remove(path);
    }
    void TearDown() override
    {
        SheetFixture::TearDown();
        std::filesystem::remove(path);
    }
    // Reads the whole file into a string, or returns an empty string if it cannot be opened.
    static std::string Contents(const std::filesystem::path& file)
    {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    struct Silent : Beeper {
        // Counts beeps instead of sounding them.
        void Beep(unsigned, unsigned) override { ++count; }
        int count = 0;
    };
    DialogOperator operatorDialogs{dialogs};
    Silent beeper;
    DeviceList noDevices;
    // Members are built in declaration order, so noDevices, operatorDialogs and beeper exist
    // before realEngine takes them; moving realEngine above them would hand it unbuilt objects.
    CommandEngine realEngine{noDevices, operatorDialogs, beeper};
    std::filesystem::path path;
};

TEST_F(LogFileTest, SaveAppendsTheListAndClearEmptiesIt)
{
    std::vector<std::unique_ptr<TapeDevice>> own;
    own.push_back(MakeDevice({DriveFamily::Lto1}));
    EnginePageAdapter adapter(realEngine, 2);
    CDiagnosticPropertySheet realSheet("Quellan 4.1", adapter, dialogs);
    realSheet.AddPageForDevice(*own[0]);
    realSheet.show();
    QCoreApplication::processEvents();
    CTapePropertyPage& page = *realSheet.TapePage(0);

    realEngine.WriteLine("first line");
    realEngine.WriteLine(" ");
    realEngine.WriteLine(std::string(59, 'w').c_str());
    // A non-zero value so that Clear can be seen resetting the bar.
    page.Progress(Id::kWriteBar)->setValue(7);

    // Both Save clicks get the same file name.
    dialogs.paths = {path.string(), path.string()};
    Click(page, Id::kSaveButton);
    Click(page, Id::kSaveButton);
    // Each list line is written with a trailing newline, including the single-space line; two
    // saves append rather than replace, giving the block twice.
    const std::string once = "first line\n \n" + std::string(59, 'w') + "\n";
    EXPECT_EQ(Contents(path), once + once);
    ASSERT_EQ(dialogs.saveRequests.size(), 2u);
    EXPECT_EQ(dialogs.saveRequests[0].filter, "Diagnostic Log Files (*.log)|*.log|All Files (*.*)|*.*||");
    EXPECT_EQ(dialogs.saveRequests[0].defaultExtension, "log");
    // Because Save appends, no overwrite prompt is asked for, and the second chooser starts from
    // the name picked the first time.
    EXPECT_FALSE(dialogs.saveRequests[0].overwritePrompt);
    EXPECT_EQ(dialogs.saveRequests[0].initialName, "");
    EXPECT_EQ(dialogs.saveRequests[1].initialName, path.string()) << "the last name is remembered";
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0].first, "The data has been saved to file: " + path.string());
    EXPECT_EQ(dialogs.messages[0].second, MessageIcon::Information);
    EXPECT_EQ(page.List(Id::kLogList)->count(), 3) << "saving keeps the lines";

    Click(page, Id::kClearButton);
    EXPECT_EQ(page.List(Id::kLogList)->count(), 0);
    // Clear empties the list and resets the write bar, here from 7 to 0.
    EXPECT_EQ(page.Progress(Id::kWriteBar)->value(), 0);

    const std::string unwritable = (path.parent_path() / "no-such-folder" / "x.log").string();
    // A path under a missing folder makes the write fail; the following nullopt cancels the next
    // chooser.
    dialogs.paths = {unwritable, std::nullopt};
    Click(page, Id::kSaveButton);
    EXPECT_EQ(dialogs.messages.back().first, "Unable to save log file: " + unwritable);
    EXPECT_EQ(dialogs.messages.back().second, MessageIcon::None);
    Click(page, Id::kSaveButton);  // cancelled: nothing happens
    // The cancelled save adds no message, so the count stays at the three from two saves and one
    // failure.
    EXPECT_EQ(dialogs.messages.size(), 3u);
    // realEngine outlives realSheet, so its output windows are detached before the sheet's widgets
    // are destroyed at the end of this scope.
    realEngine.SetOutputWindows(nullptr, nullptr, nullptr);
}

TEST_F(LogFileTest, HotKeysToggleTheEngineFlagsAndF1DoesNothing)
{
    std::vector<std::unique_ptr<TapeDevice>> own;
    own.push_back(MakeDevice({DriveFamily::Dds4}));
    EnginePageAdapter adapter(realEngine, 2);
    CDiagnosticPropertySheet realSheet("Quellan 4.1", adapter, dialogs);
    realSheet.AddPageForDevice(*own[0]);
    realSheet.show();
    // Key clicks go to the sheet, so it is made the active window first.
    realSheet.activateWindow();
    QCoreApplication::processEvents();
    QListWidget* list = realSheet.TapePage(0)->List(Id::kLogList);

    QTest::keyClick(&realSheet, Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(realEngine.ErrorReport());
    QTest::keyClick(&realSheet, Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(realEngine.OemOverride());
    QTest::keyClick(&realSheet, Qt::Key_F1);
    QTest::keyClick(&realSheet, Qt::Key_E, Qt::ControlModifier);
    EXPECT_FALSE(realEngine.ErrorReport());
    std::vector<std::string> lines;
    for (int i = 0; i < list->count(); ++i) {
        lines.push_back(list->item(i)->text().toStdString());
    }
    // Each toggle writes one status line followed by a single-space line; F1 adds none, so three
    // toggles give six lines.
    EXPECT_EQ(lines, (std::vector<std::string>{"DNEC", " ", "AOFC", " ", "SNEC", " "}));

    // With the flag on, the pages add the error report option.
    QTest::keyClick(&realSheet, Qt::Key_E, Qt::ControlModifier);
    // The adapter reports the engine's flag, which the fourth Ctrl+E has turned back on.
    EXPECT_TRUE(adapter.ErrorReport());
    realEngine.SetOutputWindows(nullptr, nullptr, nullptr);
}

}  // namespace
