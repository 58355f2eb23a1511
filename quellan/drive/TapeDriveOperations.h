// The drive operations the command engine runs, on the engine's current drive,
// one class per group of commands over a shared base that holds the context
// and the sense interpretation every operation uses for its failure lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/DriveOperations.h"
#include "app/OperationGroups.h"
#include "util/TextBuffer.h"

class OperationContext;
struct DriveFamilyTraits;
class DriveCommandSet;
class ScsiOutcome;
class ScsiTransport;
class TapeDevice;

// What every group shares: the narrow context, the command set, the
// transport, the platform wording, the report lines and the mode page access.
class OperationGroup {
public:
    static constexpr const char* kBecomingReadyText = "The Tape Drive is in the process of becoming ready.";
    static constexpr const char* kTryAgainText = "Please try again in a few seconds.";
    static constexpr const char* kCheckTapeText = "Check to ensure that the correct tape loaded in the drive!";
    static constexpr const char* kNotReadyFailureText = "Failure on: Test For Unit Ready.";

    // platformCode: 1 Windows 9x, 2 Windows NT; it selects the connection wording.
    OperationGroup(OperationContext& context, DriveCommandSet& commandSet, ScsiTransport& transport, int platformCode);
    virtual ~OperationGroup();

    // A failed request's sense bytes as "KK/AA/QQ" (two more bytes on LTO
    // drives), with the meaning of the two end-of-data conditions appended;
    // for a failure without sense, its status or that it never got there.
    virtual TextBuffer FormatSense(const TapeDevice& drive, const ScsiOutcome& outcome);
    // The lines for a failed TEST UNIT READY at the start of an operation.
    void ReportNotReady(const ScsiOutcome& testUnitReady);
    // The connection, identity and (when known) serial lines, then " ".
    void PrintDeviceHeader(TapeDevice& drive);

    // Compression through the mode pages, used by the settings and the compression test.
    bool IsCompressionOn(const TapeDevice& drive);
    // False, after its failure line, when the drive does not answer; on is then false.
    bool ReadCompressionState(const TapeDevice& drive, bool& on);
    bool SetCompression(const TapeDevice& drive, bool on);

protected:
    OperationContext& Context() { return context_; }
    DriveCommandSet& CommandSet() { return commandSet_; }
    ScsiTransport& Transport() { return transport_; }
    int PlatformCode() const { return platformCode_; }

    void WriteLine(const char* text);
    // The command's title from its row, when it has one.
    void WriteTitle(CommandCode code);
    // The drive of the active page, after the time stamp and device header that
    // start every report; null when there is no drive.
    TapeDevice* BeginReport();
    // A failed step: its line, the sense line of its outcome and the blank line.
    void WriteFailure(const TapeDevice& drive, const char* text, const ScsiOutcome& outcome);

    // Mode page access; kModeLength is the buffer a whole page is read into.
    static constexpr int kModeLength = 255;
    bool ReadModePage(const TapeDevice& drive, std::uint8_t page, std::uint8_t* data, int length, int attempts);
    bool WriteModePage(const TapeDevice& drive, std::uint8_t* data, int length, int attempts);
    template <typename Change>
    bool ChangeModePage(const TapeDevice& drive, std::uint8_t page, Change change);

    OperationContext& context_;
    DriveCommandSet& commandSet_;
    ScsiTransport& transport_;
    int platformCode_;
};

// rwtest, ctest: the write, read back and compare tests on a scratch tape.
class TapeTestOperations : public virtual OperationGroup, public TapeTestCommands {
public:
    TapeTestOperations(OperationContext& context, DriveCommandSet& commandSet, ScsiTransport& transport,
                       int platformCode)
        : OperationGroup(context, commandSet, transport, platformCode)
    {
    }

    void WriteOpening(CommandCode code) override;
    bool RunReadWriteTest() override;
    bool RunCompressionTest() override;
    bool IsWriteProtected(const TapeDevice& drive);
    bool IsMediumWritable(const TapeDevice& drive);

private:
    bool CheckTapeForWriting(const TapeDevice& drive);
    bool LoadTestTape(const TapeDevice& drive, const char* failureText);
    // Size check, a writable tape loaded, error counters reset: what both tests do before writing.
    bool PrepareTestTape(const TapeDevice& drive, std::uint32_t sizeMb, const char* loadFailureText);
    // False when the error counters fail the test.
    bool WriteVerdict(const TapeDevice& drive, std::uint32_t sizeMb, const char* successText);
    bool RestoreCompression(const TapeDevice& drive);
    bool EndStoppedTest(const TapeDevice& drive, bool restoreCompression);
    bool WritePattern(const TapeDevice& drive, std::uint32_t blocks, std::uint32_t blockLength,
                      std::uint8_t* buffer);
    bool ReadAndComparePattern(const TapeDevice& drive, std::uint32_t blocks, std::uint32_t blockLength,
                               std::uint8_t* buffer);
    bool JudgeErrorCounters(const TapeDevice& drive, std::uint32_t sizeMb);
    void WriteSizeLine(const char* verb, std::uint32_t sizeMb, const char* direction);
    bool FinalRewind(const TapeDevice& drive);
    bool FinalPosition(const TapeDevice& drive);
};

// logpages, eeprom, cmemory, trace: what the drive tells, on screen or in a file.
class RetrievalOperations : public virtual OperationGroup, public RetrievalCommands {
public:
    RetrievalOperations(OperationContext& context, DriveCommandSet& commandSet, ScsiTransport& transport,
                        int platformCode)
        : OperationGroup(context, commandSet, transport, platformCode)
    {
    }

    void WriteOpening(CommandCode code) override;
    bool PrintLogPages() override;
    bool ReadEeprom() override;
    bool ReadCartridgeMemory() override;
    bool ReadTrace() override;
    bool DumpLogPage(std::uint8_t page);
    bool WriteBinaryFile(const std::uint8_t* data, std::size_t length);
    bool HasSizedTrace(const TapeDevice& drive) const;

private:
    bool ReadBufferDump(CommandCode code, std::uint8_t bufferId, int DriveFamilyTraits::*dumpBytes,
                        const char* failureText, const char* successText);
    bool ReadBufferAttempts(const TapeDevice& drive, const std::uint8_t* cdb, std::uint8_t* buffer, int length,
                            int attempts);
    bool ReadSizedTrace(const TapeDevice& drive);
    bool ReadFixedTrace(const TapeDevice& drive, int length);
};

// set, get, enablecomp, disablecomp, compstatus: the drive's kept settings.
class SettingsOperations : public virtual OperationGroup, public SettingsCommands {
public:
    SettingsOperations(OperationContext& context, DriveCommandSet& commandSet, ScsiTransport& transport,
                       int platformCode)
        : OperationGroup(context, commandSet, transport, platformCode)
    {
    }

    void WriteOpening(CommandCode code) override;
    bool SetSettings(int speed, int compressionMode, int loadMode) override;
    bool ShowSettings(bool speed, bool compressionMode, bool loadMode) override;
    bool SetCompressionCommand(bool on) override;
    bool CompressionStatus() override;
    bool GetSpeed(const TapeDevice& drive, int& value);
    bool SetSpeed(const TapeDevice& drive, int value);
    bool GetCompressionDefault(const TapeDevice& drive, int& value);
    bool SetCompressionDefault(const TapeDevice& drive, int value);
    bool GetLoadMode(const TapeDevice& drive, int& value);
    bool SetLoadMode(const TapeDevice& drive, int value);
};

// retension, etest, park, unpark: one-step commands on the drive.
class ManualOperations : public virtual OperationGroup, public ManualCommands {
public:
    ManualOperations(OperationContext& context, DriveCommandSet& commandSet, ScsiTransport& transport, int platformCode)
        : OperationGroup(context, commandSet, transport, platformCode)
    {
    }

    void WriteOpening(CommandCode code) override;
    bool Retension() override;
    bool ResidentSelfTest() override;
    bool ParkArmCommand(bool park) override;
};

// upgrade: the image checks, the download and the refreshed drive record.
class UpgradeOperations : public virtual OperationGroup, public UpgradeCommands {
public:
    UpgradeOperations(OperationContext& context, DriveCommandSet& commandSet, ScsiTransport& transport,
                      int platformCode)
        : OperationGroup(context, commandSet, transport, platformCode)
    {
    }

    void WriteOpening(CommandCode code) override;
    bool UpgradeFirmware() override;
    bool IsImageNewer(const char* path) override;
    bool IsImageForFamily(const char* path);
    TextBuffer ImageVersionFromName(const char* path);
    int DriveOemCode();
    static int ImageOemCode(const char* path);
    bool IsRestrictedSerial();
    static int ImageBuildNumber(const char* path);
    bool DriveHasOemSuffix();
    static bool ImageHasOemSuffix(const char* path);

private:
    bool CheckImageBeforeOpening(const char* path);
    bool IsLto1ImageIncompatible(const char* path);
    bool FinishUpgrade(TapeDevice& drive);
};

// The groups as the engine holds them.
class TapeDriveOperations : public DriveOperations,
                            public TapeTestOperations,
                            public RetrievalOperations,
                            public SettingsOperations,
                            public ManualOperations,
                            public UpgradeOperations {
public:
    TapeDriveOperations(OperationContext& context, DriveCommandSet& commandSet, ScsiTransport& transport,
                        int platformCode);
    ~TapeDriveOperations() override;

    TapeTestCommands& TapeTests() override { return *this; }
    RetrievalCommands& Retrieval() override { return *this; }
    SettingsCommands& Settings() override { return *this; }
    ManualCommands& Manual() override { return *this; }
    UpgradeCommands& Upgrade() override { return *this; }
};
