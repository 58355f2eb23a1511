// quellan: the diagnostics property sheet, one page per supported tape drive
// or loader found at start.
#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/CommandEngine.h"
#include "devices/DeviceList.h"
#include "startup/DiagnosticsApplication.h"
#include "ui/DiagnosticPropertySheet.h"
#include "ui/PageEngine.h"
#include "ui/ProgramServices.h"
#include "ui/UiDialogs.h"

namespace {

// The same numbers as quellan-cli: 1 failed, 2 bad arguments, 3 no device.
constexpr int kExitOk = 0;
constexpr int kExitScreenshotFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoDevices = 3;

constexpr const char* kHelpText =
    "Usage: quellan [--screenshot FILE]\n"
    "Shows the tape diagnostics with one page per supported drive or loader.\n"
    "\n"
    "  --screenshot FILE  render the sheet once to a PNG file and exit\n"
    "  --help             show this text\n"
    "\n"
    "Devices come from SCSI_HOSTS (see the README), for example\n"
    "  SCSI_HOSTS=emulated:demo.devices quellan\n"
    "\n"
    "Exit codes: 0 the sheet was closed (or the screenshot written), 1 the\n"
    "screenshot could not be written, 2 bad arguments, 3 no supported device\n"
    "or system.\n";

// error keeps only the last unknown argument; main checks help first, so "--help" wins over a bad
// argument.
struct Arguments {
    bool help = false;
    std::string screenshot;
    std::string error;
};

// "--screenshot" given last without a file falls to the else branch, giving "unknown argument:
// --screenshot". A later "--screenshot FILE" replaces an earlier one.
Arguments ParseArguments(int argc, char** argv)
{
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            arguments.help = true;
        } else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            arguments.screenshot = argv[++i];
        } else {
            arguments.error = std::string("unknown argument: ") + argv[i];
        }
    }
    return arguments;
}

// Events are processed both after show and after adjustSize so the laid-out sheet is painted
// before grab. The sheet's timer is stopped and the sheet hidden whether or not the PNG was
// written.
int Screenshot(CDiagnosticPropertySheet& sheet, const std::string& file)
{
    sheet.show();
    QApplication::processEvents();
    sheet.adjustSize();
    QApplication::processEvents();
    const bool written = sheet.grab().save(QString::fromStdString(file), "PNG");
    sheet.StopTimer();
    sheet.hide();
    if (!written) {
        std::fprintf(stderr, "quellan: cannot write %s\n", file.c_str());
        return kExitScreenshotFailed;
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv)
{
    const Arguments arguments = ParseArguments(argc, argv);
    if (arguments.help) {
        std::fputs(kHelpText, stdout);
        return kExitOk;
    }
    if (!arguments.error.empty()) {
        std::fprintf(stderr, "quellan: %s\nTry 'quellan --help'.\n", arguments.error.c_str());
        return kExitUsage;
    }
    // QApplication is created only after the argument checks, so help and usage errors exit
    // without a GUI.
    QApplication qapp(argc, argv);
    QtUiDialogs dialogs;
    DialogOperator operatorDialogs(dialogs);
    DesktopBeeper beeper;
    DiagnosticsApplication application(operatorDialogs, beeper);
    // Any startup result other than DevicesFound ends with exit code 3 before a sheet exists.
    if (application.InitInstance(operatorDialogs) != StartupResult::DevicesFound) {
        return kExitNoDevices;
    }
    EnginePageAdapter engine(*application.Engine(), application.PlatformCode());
    CDiagnosticPropertySheet sheet("Quellan 4.1", engine, dialogs);
    // Message boxes are parented to the sheet once it exists.
    dialogs.SetParent(&sheet);
    DeviceList& devices = *application.Devices();
    for (int index = 0; index < devices.Count(); ++index) {
        sheet.AddPageForDevice(*devices.Get(index));
    }
    // Devices may be found yet give no pages; that case also shows the no-devices text and exits
    // with 3.
    if (sheet.PageCount() == 0) {
        operatorDialogs.ShowMessage(DiagnosticsApplication::kNoDevicesText);
        return kExitNoDevices;
    }
    engine.SetSheet(&sheet);
    // In interactive mode the comma operator runs DoModal and then yields kExitOk as the status.
    const int status = arguments.screenshot.empty() ? (sheet.DoModal(), kExitOk) : Screenshot(sheet, arguments.screenshot);
    // The sheet's controls go with it; the engine must not write to them later.
    application.Engine()->WaitForCommand();
    application.Engine()->SetOutputWindows(nullptr, nullptr, nullptr);
    engine.SetSheet(nullptr);
    return status;
}
