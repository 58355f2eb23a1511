// A real command from a page against an emulated drive: the page builds it,
// the engine runs it on its worker, and the transcript reaches the page.
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "app/CommandEngine.h"
#include "startup/DiagnosticsApplication.h"
#include "devices/DeviceList.h"
#include "platform/hosts.h"
#include "platform/virtual_clock.h"
#include "ui/DialogTemplates.h"
#include "ui/ProgramServices.h"
#include "ui_fixtures.h"

namespace {

namespace Id = ControlId;

// Each test points the hosts at a per-process temp copy of the demo device set through SCSI_HOSTS,
// then resets the hosts so they are rebuilt from it. TearDown clears the variables, resets again
// and deletes the copy.
class EmulatedRunTest : public testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        // A copy: firmware updates write back to the set's file.
        path_ = std::filesystem::temp_directory_path() / ("quellan-ui-" + std::to_string(::getpid()) + ".devices");
        // overwrite_existing is needed because copy_file throws if a file from an earlier run with
        // the same pid is still there.
        std::filesystem::copy_file(QF_DEMO_DEVICE_SET, path_, std::filesystem::copy_options::overwrite_existing);
        setenv("SCSI_HOSTS", ("emulated:" + path_.string()).c_str(), 1);
        // Both variables must be set before the reset below, which rebuilds the hosts from them.
        setenv("SCSI_HOSTS_OS", "nt", 1);
        platform::resetHostsForTesting();
    }
    void TearDown() override
    {
        unsetenv("SCSI_HOSTS");
        unsetenv("SCSI_HOSTS_OS");
        // The reset comes after unsetting, so the next test does not keep this emulated set.
        platform::resetHostsForTesting();
        std::filesystem::remove(path_);
    }

    // Returns the list widget's item texts, in display order.
    std::vector<std::string> Lines(QListWidget* list)
    {
        std::vector<std::string> lines;
        for (int i = 0; i < list->count(); ++i) {
            lines.push_back(list->item(i)->text().toStdString());
        }
        return lines;
    }

    // True when any line contains part as a substring.
    static bool Contains(const std::vector<std::string>& lines, const std::string& part)
    {
        for (const std::string& line : lines) {
            if (line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    platform::VirtualClock clock;
    // Declared after clock, so it is destroyed first and clock stays alive for as long as it is
    // installed.
    platform::ScopedClock installed{clock};
    ScriptedDialogs dialogs;
    // Declared after dialogs, which it is built from, so dialogs already exists when it is built.
    DialogOperator operatorDialogs{dialogs};
    DesktopBeeper beeper;
    std::filesystem::path path_;
};

TEST_F(EmulatedRunTest, DemoSetGetsOnePagePerDriveAndATestReachesTheListAndBars)
{
    DiagnosticsApplication application(operatorDialogs, beeper);
    ASSERT_EQ(application.InitInstance(operatorDialogs), StartupResult::DevicesFound);
    EnginePageAdapter engine(*application.Engine(), application.PlatformCode());
    CDiagnosticPropertySheet sheet("Quellan 4.1", engine, dialogs);
    for (int i = 0; i < application.Devices()->Count(); ++i) {
        sheet.AddPageForDevice(*application.Devices()->Get(i));
    }
    engine.SetSheet(&sheet);
    sheet.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet.PageCount(), application.PageCount());
    // The demo set produces one page per drive, and at least seven of them.
    EXPECT_GE(sheet.PageCount(), 7);

    int lto = -1;
    // Finds the first tab whose title starts with "LTO" followed by two spaces.
    for (int i = 0; i < sheet.PageCount() && lto < 0; ++i) {
        if (sheet.Tabs()->tabText(i).startsWith("LTO  ")) {
            lto = i;
        }
    }
    ASSERT_GE(lto, 0);
    sheet.SetActivePage(lto);
    QCoreApplication::processEvents();
    CTapePropertyPage& page = *sheet.TapePage(lto);
    QListWidget* list = page.List(Id::kLogList);

    page.Button(Id::kRetrieveRadio)->click();
    page.Button(Id::kRetrieveButton)->click();
    // Waits for the engine to go idle with at least one line in the list. WaitForCommand then
    // makes sure the worker has finished before the transcript is read.
    ASSERT_TRUE(PumpUntil([&] { return !engine.IsBusy() && list->count() > 0; }, 60000));
    application.Engine()->WaitForCommand();
    EXPECT_TRUE(Contains(Lines(list), "Issued Cmd: Print Available Log Pages."));

    page.Button(Id::kTestsRadio)->click();
    page.Edit(Id::kTestSize)->setText("5");
    page.Button(Id::kReadWriteTest)->click();
    // The read/write test raises exactly one warning, and the scripted answer lets the test go on.
    ASSERT_EQ(dialogs.warnings.size(), 1u) << "the scratch-tape warning";
    ASSERT_TRUE(PumpUntil([&] { return !engine.IsBusy(); }, 120000));
    application.Engine()->WaitForCommand();
    QCoreApplication::processEvents();
    // Both progress bars must have moved, so the test both wrote and read.
    EXPECT_GT(page.Progress(Id::kWriteBar)->value(), 0);
    EXPECT_GT(page.Progress(Id::kReadBar)->value(), 0);
    EXPECT_TRUE(Contains(Lines(list), "Write Command Complete."));
    EXPECT_TRUE(Contains(Lines(list), "Test completed successfully."));
    // Detaches the sheet and output windows from the engine before they go out of scope.
    engine.SetSheet(nullptr);
    application.Engine()->SetOutputWindows(nullptr, nullptr, nullptr);
}

TEST_F(EmulatedRunTest, StartUpMessagesAppearAsBoxes)
{
    // Only another maker's drive: nothing gets a page.
    std::ofstream(path_) << "[port 0]\ndriver = aic78xx\nbus-type = scsi\n\n[unit 0:0:1:0]\npersonality = other-maker\n";
    platform::resetHostsForTesting();
    DiagnosticsApplication none(operatorDialogs, beeper);
    EXPECT_EQ(none.InitInstance(operatorDialogs), StartupResult::NoDevices);
    DiagnosticsApplication other(operatorDialogs, beeper);
    // Start(0, ...) ends in UnsupportedSystem. Each of the two startups leaves exactly one message
    // box.
    EXPECT_EQ(other.Start(0, operatorDialogs), StartupResult::UnsupportedSystem);
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0].first,
              "No supported tape devices were found attached to this machine.  Please check the device support list "
              "and/or verify that devices are properly installed, powered on, etc.");
    EXPECT_EQ(dialogs.messages[1].first, "Supported operating systems: Windows98/NT/2000");
}

TEST_F(EmulatedRunTest, AnInvalidCommandReportsItselfInTheList)
{
    DiagnosticsApplication application(operatorDialogs, beeper);
    ASSERT_EQ(application.InitInstance(operatorDialogs), StartupResult::DevicesFound);
    EnginePageAdapter engine(*application.Engine(), application.PlatformCode());
    CDiagnosticPropertySheet sheet("Quellan 4.1", engine, dialogs);
    sheet.AddPageForDevice(*application.Devices()->Get(0));
    engine.SetSheet(&sheet);
    sheet.show();
    QCoreApplication::processEvents();
    CTapePropertyPage& page = *sheet.TapePage(0);
    page.Button(Id::kTestsRadio)->click();
    // The loader's empty retrieve text and a bad command both end in this line.
    application.Engine()->RunCommand("RWTEST;");
    // The invalid command leaves one message line followed by a line holding a single space.
    EXPECT_EQ(Lines(page.List(Id::kLogList)),
              (std::vector<std::string>{"The current command appears invalid.", " "}));
    engine.SetSheet(nullptr);
    application.Engine()->SetOutputWindows(nullptr, nullptr, nullptr);
}

}  // namespace
