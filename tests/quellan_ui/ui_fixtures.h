// Shared pieces of the window tests: the application object on the offscreen
// platform, an engine that records what the pages ask of it, dialogs that
// answer from a script, and hand-made device records.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/TapeDevice.h"
#include "ui/DiagnosticPropertySheet.h"
#include "ui/PageEngine.h"
#include "ui/TapePropertyPage.h"
#include "ui/UiDialogs.h"

// Builds the one application object on the first call and returns that same object on every later
// call. It is never deleted, so it stays valid for the rest of the run. Calling it at the start of
// a test makes creating widgets valid whatever order the tests run in.
inline QApplication& TestApplication()
{
    // A bare run of the binary has no display either.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        // The offscreen platform is set only when none is named, so a run that names another
        // platform keeps it. This must happen before the QApplication is built, because the
        // platform is chosen then.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // argc and argv are static because QApplication requires them to stay valid for its whole
    // life, and locals would be gone once this function returns.
    static int argc = 1;
    static char name[] = "quellan_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// Runs the event loop for a while, or until done() holds.
template <typename Done>
bool PumpUntil(Done done, int timeoutMs = 5000)
{
    // The condition is checked before each pass, so one that already holds returns true with no
    // events run. Each pass handles events for at most 10 ms, so with the 5000 ms default the loop
    // gives up on the first check after 5000 ms have gone by.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

inline void PumpFor(int ms)
{
    // A condition that never holds runs events for the whole ms, and the false that PumpUntil
    // returns is dropped.
    PumpUntil([] { return false; }, ms);
}

// Stands in for the pages' engine: every call is written into a public field that a test reads
// afterwards, and each answer a page gets comes from a field the test sets beforehand.
class RecordingEngine : public PageEngine {
public:
    bool IsBusy() const override { return busy; }
    void BeepBusy() override { ++beeps; }
    // Stores its own copy of the text, so the record does not depend on the caller's buffer after
    // the call.
    void RunCommand(const char* text) override { commands.emplace_back(text); }
    bool SaveLog(const char* fileName) override
    {
        saved.emplace_back(fileName);
        return saveResult;
    }
    void SetOutputWindows(LogListControl* list, ProgressControl* writeBar, ProgressControl* readBar) override
    {
        boundList = list;
        boundWriteBar = writeBar;
        boundReadBar = readBar;
    }
    bool SetOutputFile(const char* path) override
    {
        outputFile = path;
        return true;
    }
    bool ErrorReport() const override { return errorReport; }
    bool IgnoreVersion() const override { return ignoreVersion; }
    int PlatformCode() const override { return 2; }
    bool HandleHotKey(int identifier, unsigned modifiers) override
    {
        hotKeys.push_back({identifier, modifiers});
        // Every hot key is recorded and reported as handled.
        return true;
    }
    // Takes the sheet and ignores it.
    void SetSheet(DeviceSheet*) override {}

    bool busy = false;
    bool errorReport = false;
    bool ignoreVersion = false;
    bool saveResult = true;
    int beeps = 0;
    std::vector<std::string> commands;
    std::vector<std::string> saved;
    std::string outputFile;
    std::vector<std::pair<int, unsigned>> hotKeys;
    LogListControl* boundList = nullptr;
    ProgressControl* boundWriteBar = nullptr;
    ProgressControl* boundReadBar = nullptr;
};

// Dialogs without a user: messages and warnings are recorded, and ConfirmWarning answers with
// confirm. Open and save dialogs draw their answers from the one paths queue, in the order they
// are asked.
class ScriptedDialogs : public UiDialogs {
public:
    void ShowMessage(const std::string& text, MessageIcon icon) override { messages.push_back({text, icon}); }
    bool ConfirmWarning(const std::string& text) override
    {
        warnings.push_back(text);
        return confirm;
    }
    std::optional<std::string> OpenFile(const OpenFileRequest& request) override
    {
        openRequests.push_back(request);
        return Next();
    }
    std::optional<std::string> SaveFile(const SaveFileRequest& request) override
    {
        saveRequests.push_back(request);
        return Next();
    }

    std::deque<std::optional<std::string>> paths;  // answers of the file dialogs, in order
    bool confirm = true;
    std::vector<std::pair<std::string, MessageIcon>> messages;
    std::vector<std::string> warnings;
    std::vector<OpenFileRequest> openRequests;
    std::vector<SaveFileRequest> saveRequests;

private:
    // An empty queue answers std::nullopt, the same answer as a queued nullopt, so a test can
    // script a cancelled dialog between real paths.
    std::optional<std::string> Next()
    {
        if (paths.empty()) {
            return std::nullopt;
        }
        auto path = paths.front();
        paths.pop_front();
        return path;
    }
};

// What a test varies per device; MakeDevice fixes everything else.
struct DeviceSample {
    DriveFamily family;
    const char* serial = "SN1234";
    bool isScsi = true;
    bool hasCompression = true;
    bool barcodeScanner = false;
};

// Every device gets the same fixed address arguments and inquiry text. Only the family, SCSI,
// compression, serial and barcode-scanner settings come from the sample.
inline std::unique_ptr<TapeDevice> MakeDevice(const DeviceSample& sample)
{
    // Inquiry text from byte 8: vendor (8), product (16), revision (4).
    auto device = std::make_unique<TapeDevice>(0, 2, 0, "MAKER   TAPE DRIVE      B1.2", sample.family, sample.isScsi,
                                               true, sample.hasCompression);
    device->SetSerial(sample.serial);
    device->SetHasBarcodeScanner(sample.barcodeScanner);
    return device;
}

// A sheet over hand-made devices, shown on the offscreen platform.
class SheetFixture : public testing::Test {
protected:
    // The application must exist before any widget the test creates.
    void SetUp() override { TestApplication(); }
    void TearDown() override
    {
        // The sheet is destroyed before the devices its pages were added for, so no page outlives
        // its device.
        sheet.reset();
        devices.clear();
    }

    // All devices are made before the sheet, and pages are added in sample order, so page index i
    // belongs to samples[i]. Events posted while showing the sheet are handled before the test
    // acts.
    void Open(const std::vector<DeviceSample>& samples)
    {
        for (const DeviceSample& sample : samples) {
            devices.push_back(MakeDevice(sample));
        }
        sheet = std::make_unique<CDiagnosticPropertySheet>("Quellan 4.1", engine, dialogs);
        for (auto& device : devices) {
            sheet->AddPageForDevice(*device);
        }
        sheet->show();
        QCoreApplication::processEvents();
    }

    // Makes the page active and lets the switch's events run before handing the page back.
    CTapePropertyPage& Page(int index)
    {
        sheet->SetActivePage(index);
        QCoreApplication::processEvents();
        return *sheet->TapePage(index);
    }

    // ASSERT_NE in a void helper returns only from this helper: the failure is recorded, but the
    // calling test goes on after a missing button.
    static void Click(CTapePropertyPage& page, int id)
    {
        QAbstractButton* button = page.Button(id);
        ASSERT_NE(button, nullptr) << "control " << id;
        button->click();
    }

    // engine and dialogs are declared before sheet, so they are destroyed after it and the sheet's
    // references to them stay valid.
    RecordingEngine engine;
    ScriptedDialogs dialogs;
    std::vector<std::unique_ptr<TapeDevice>> devices;
    std::unique_ptr<CDiagnosticPropertySheet> sheet;
};
