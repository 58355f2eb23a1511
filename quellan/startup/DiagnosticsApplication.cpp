/*
 * Brings the diagnostics up: it reads the platform code, builds the transport and device list that
 * fit it, points the command set at the transport, and builds the engine and drive operations
 * before it runs discovery and counts the devices that get a page. Start does all of this, and
 * InitInstance only supplies the code of the running system. The objects are built from references
 * to each other, so a built object must not outlive what it was given, and the destructor takes
 * them down in that order.
 */
#include "startup/DiagnosticsApplication.h"
#include "family/FamilyTraits.h"

#include "app/CommandEngine.h"
#include "discovery/AspiDeviceList.h"
#include "discovery/PassThroughDeviceList.h"
#include "drive/TapeDriveOperations.h"
#include "transport/AspiTransport.h"
#include "transport/PassThroughTransport.h"

int PlatformCodeFrom(const OSVERSIONINFOA& version)
{
    switch (version.dwPlatformId) {
    case VER_PLATFORM_WIN32_NT: return kPlatformNt;
    case VER_PLATFORM_WIN32_WINDOWS: return kPlatformWin9x;
    default: return kPlatformOther;
    }
}

int ReadPlatformCode()
{
    OSVERSIONINFOA version{};
    // GetVersionExA fails unless the size field matches the structure passed in.
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version)) {
        return kPlatformOther;
    }
    return PlatformCodeFrom(version);
}

DiagnosticsApplication::DiagnosticsApplication(OperatorDialogs& dialogs, Beeper& beeper)
    : dialogs_(dialogs), beeper_(beeper)
{
}

// The engine goes first: it waits for a command that may still use the drive.
DiagnosticsApplication::~DiagnosticsApplication()
{
    engine_.reset();
    // The members left then go in reverse declaration order: command set, then device list, then
    // transport, so the device list goes before the transport it was built on.
    operations_.reset();
}

StartupResult DiagnosticsApplication::InitInstance(StartupMessages& messages)
{
    return Start(ReadPlatformCode(), messages);
}

StartupResult DiagnosticsApplication::Start(int platformCode, StartupMessages& messages)
{
    platformCode_ = platformCode;
    if (platformCode_ != kPlatformWin9x && platformCode_ != kPlatformNt) {
        messages.ShowMessage(kUnsupportedSystemText);
        return StartupResult::UnsupportedSystem;
    }
    if (!CreateTransport()) {
        return StartupResult::AspiUnavailable;
    }
    // The command set must know the transport before CreateEngine hands it to the drive operations
    // and before discovery uses it.
    commandSet_.SetTransport(*transport_);
    CreateEngine();
    devices_->Discover(commandSet_, true);
    // Devices of an unknown family are discovered but get no page, so a machine that has only
    // those still gets the no-devices message.
    if (PageCount() == 0) {
        messages.ShowMessage(kNoDevicesText);
        return StartupResult::NoDevices;
    }
    return StartupResult::DevicesFound;
}

bool DiagnosticsApplication::CreateTransport()
{
    if (platformCode_ == kPlatformWin9x) {
        auto aspi = std::make_unique<AspiTransport>();
        if (!aspi->Initialize()) {
            // The transport is kept even on failure, so its destructor releases whatever
            // Initialize had loaded; devices_ stays null, so PageCount reads 0.
            transport_ = std::move(aspi);
            return false;
        }
        devices_ = std::make_unique<AspiDeviceList>(*aspi);
        transport_ = std::move(aspi);
        return true;
    }
    auto passThrough = std::make_unique<PassThroughTransport>();
    devices_ = std::make_unique<PassThroughDeviceList>(*passThrough);
    transport_ = std::move(passThrough);
    return true;
}

void DiagnosticsApplication::CreateEngine()
{
    engine_ = std::make_unique<CommandEngine>(*devices_, dialogs_, beeper_);
    operations_ = std::make_unique<TapeDriveOperations>(*engine_, commandSet_, *transport_, platformCode_);
    engine_->SetDriveOperations(operations_.get());
}

int DiagnosticsApplication::PageCount() const
{
    if (!devices_) {
        return 0;
    }
    int pages = 0;
    for (int index = 0; index < devices_->Count(); ++index) {
        if (IsKnownFamily(devices_->Get(index)->Family())) {
            ++pages;
        }
    }
    return pages;
}
