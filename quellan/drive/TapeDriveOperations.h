// The drive operations the command engine runs, on the engine's current drive,
// with the sense interpretation every operation uses for its failure lines.
// The tape tests, retrieval, settings and upgrade each get a source file of
// their own; those not built yet are in PendingOperations.cpp and report
// nothing.
#pragma once

#include <cstdint>

#include "drive/DriveOperations.h"
#include "util/TextBuffer.h"

class CommandEngine;
class DriveCommandSet;
class ScsiTransport;
class TapeDevice;

class TapeDriveOperations : public DriveOperations {
public:
    static constexpr const char* kBecomingReadyText = "The Tape Drive is in the process of becoming ready.";
    static constexpr const char* kTryAgainText = "Please try again in a few seconds.";
    static constexpr const char* kCheckTapeText = "Check to ensure that the correct tape loaded in the drive!";
    static constexpr const char* kNotReadyFailureText = "Failure on: Test For Unit Ready.";

    // platformCode: 1 Windows 9x, 2 Windows NT; it selects the connection wording.
    TapeDriveOperations(CommandEngine& engine, DriveCommandSet& commandSet, ScsiTransport& transport,
                        int platformCode);
    ~TapeDriveOperations() override;

    // The last failure's sense bytes as "KK/AA/QQ" (two more bytes on LTO
    // drives), with the meaning of the two end-of-data conditions appended.
    virtual TextBuffer FormatSense(const TapeDevice& drive);
    // The lines for a failed TEST UNIT READY at the start of an operation.
    void ReportNotReady(const std::uint8_t* sense);

    bool RunReadWriteTest() override;
    bool RunCompressionTest() override;
    bool UpgradeFirmware() override;
    bool ReadTrace() override;
    bool ResidentSelfTest() override;
    bool ParkArmCommand(bool park) override;
    bool SetSettings(int speed, int compressionMode, int loadMode) override;
    bool ShowSettings(bool speed, bool compressionMode, bool loadMode) override;
    bool ReadEeprom() override;
    bool ReadCartridgeMemory() override;
    bool SetCompressionCommand(bool on) override;
    bool CompressionStatus() override;
    bool PrintLogPages() override;
    bool Retension() override;
    bool IsImageNewer(const char* path) override;
    void PrintDeviceHeader(TapeDevice& drive) override;

protected:
    CommandEngine& Engine() { return engine_; }
    DriveCommandSet& CommandSet() { return commandSet_; }
    ScsiTransport& Transport() { return transport_; }
    int PlatformCode() const { return platformCode_; }

private:
    void WriteLine(const char* text);

    CommandEngine& engine_;
    DriveCommandSet& commandSet_;
    ScsiTransport& transport_;
    int platformCode_;
};
