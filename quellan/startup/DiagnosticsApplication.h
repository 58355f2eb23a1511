// Start-up of the diagnostics: the platform code from the operating-system
// version, the transport and device list for it, the command set, engine and
// drive operations, and discovery. The application owns all of them for the
// whole run; whichever front end runs (the property sheet, quellan-cli) takes
// the discovered devices from here.
#pragma once

#include <memory>

#include "drive/DriveCommandSet.h"
#include "platform/win32.h"

class CommandEngine;
class DeviceList;
class OperatorDialogs;
class Beeper;
class ScsiTransport;
class TapeDriveOperations;

constexpr int kPlatformOther = 0;
constexpr int kPlatformWin9x = 1;
constexpr int kPlatformNt = 2;

// 2 for the NT family, 1 for Windows 9x (95 included), 0 for anything else.
int PlatformCodeFrom(const OSVERSIONINFOA& version);
// The code of the running system; 0 when the version cannot be read.
int ReadPlatformCode();

// Where start-up shows its two messages (a message box with an OK button).
class StartupMessages {
public:
    virtual ~StartupMessages() = default;
    virtual void ShowMessage(const char* text) = 0;
};

enum class StartupResult {
    DevicesFound,
    NoDevices,          // the no-devices message was shown
    UnsupportedSystem,  // the supported-systems message was shown
    AspiUnavailable,    // nothing was shown
};

class DiagnosticsApplication {
public:
    static constexpr const char* kUnsupportedSystemText = "Supported operating systems: Windows98/NT/2000";
    static constexpr const char* kNoDevicesText =
        "No supported tape devices were found attached to this machine.  "
        "Please check the device support list and/or verify that devices are "
        "properly installed, powered on, etc.";

    DiagnosticsApplication(OperatorDialogs& dialogs, Beeper& beeper);
    ~DiagnosticsApplication();

    DiagnosticsApplication(const DiagnosticsApplication&) = delete;
    DiagnosticsApplication& operator=(const DiagnosticsApplication&) = delete;

    StartupResult InitInstance(StartupMessages& messages);
    // The same with a given platform code.
    StartupResult Start(int platformCode, StartupMessages& messages);

    int PlatformCode() const { return platformCode_; }
    // Null before a successful start of the transport.
    DeviceList* Devices() const { return devices_.get(); }
    CommandEngine* Engine() const { return engine_.get(); }
    TapeDriveOperations* Operations() const { return operations_.get(); }
    DriveCommandSet& CommandSet() { return commandSet_; }
    // Devices that get a page: those of a known family.
    int PageCount() const;

private:
    bool CreateTransport();
    void CreateEngine();

    OperatorDialogs& dialogs_;
    Beeper& beeper_;
    int platformCode_ = kPlatformOther;
    std::unique_ptr<ScsiTransport> transport_;
    std::unique_ptr<DeviceList> devices_;
    DriveCommandSet commandSet_;
    std::unique_ptr<CommandEngine> engine_;
    std::unique_ptr<TapeDriveOperations> operations_;
};
