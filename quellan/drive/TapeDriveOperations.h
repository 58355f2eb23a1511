// The drive operations the command engine runs, on the engine's current drive,
// with the sense interpretation every operation uses for its failure lines.
// The tape tests, retrieval, settings and upgrade each get a source file of
// their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/DriveOperations.h"
#include "util/TextBuffer.h"

class OperationContext;
struct DriveFamilyTraits;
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
    TapeDriveOperations(OperationContext& context, DriveCommandSet& commandSet, ScsiTransport& transport,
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

    // Tape test helpers.
    bool IsWriteProtected(const TapeDevice& drive);
    bool IsMediumWritable(const TapeDevice& drive);

    // Retrieval helpers.
    bool DumpLogPage(std::uint8_t page);
    bool WriteBinaryFile(const std::uint8_t* data, std::size_t length);
    bool HasSizedTrace(const TapeDevice& drive) const;

    // Settings helpers.
    bool IsCompressionOn(const TapeDevice& drive);
    bool SetCompression(const TapeDevice& drive, bool on);
    bool GetSpeed(const TapeDevice& drive, int& value);
    bool SetSpeed(const TapeDevice& drive, int value);
    bool GetCompressionDefault(const TapeDevice& drive, int& value);
    bool SetCompressionDefault(const TapeDevice& drive, int value);
    bool GetLoadMode(const TapeDevice& drive, int& value);
    bool SetLoadMode(const TapeDevice& drive, int value);

    // Firmware image checks, on the current drive.
    bool IsImageForFamily(const char* path);
    TextBuffer ImageVersionFromName(const char* path);
    int DriveOemCode();
    static int ImageOemCode(const char* path);
    bool IsRestrictedSerial();
    static int ImageBuildNumber(const char* path);
    bool DriveHasOemSuffix();
    static bool ImageHasOemSuffix(const char* path);

protected:
    OperationContext& Context() { return context_; }
    DriveCommandSet& CommandSet() { return commandSet_; }
    ScsiTransport& Transport() { return transport_; }
    int PlatformCode() const { return platformCode_; }

private:
    void WriteLine(const char* text);
    // The drive of the active page, after the time stamp and device header that
    // start every report; null when there is no drive.
    TapeDevice* BeginReport();
    // A failed step: its line, the sense line and the blank line.
    void WriteFailure(const TapeDevice& drive, const char* text);

    // Pieces of the two tape tests.
    bool OpenTapeTest(const TapeDevice& drive, const char* title);
    bool CheckTapeForWriting(const TapeDevice& drive);
    bool LoadTestTape(const TapeDevice& drive, const char* failureText);
    // Size check, a writable tape loaded, error counters reset: what both tests do before writing.
    bool PrepareTestTape(const TapeDevice& drive, std::uint32_t sizeMb, const char* loadFailureText);
    void WriteVerdict(const TapeDevice& drive, std::uint32_t sizeMb, const char* successText);
    bool WritePattern(const TapeDevice& drive, std::uint32_t blocks, std::uint32_t blockLength,
                      std::uint8_t* buffer);
    bool ReadAndComparePattern(const TapeDevice& drive, std::uint32_t blocks, std::uint32_t blockLength,
                               std::uint8_t* buffer);
    bool JudgeErrorCounters(const TapeDevice& drive, std::uint32_t sizeMb);
    void WriteSizeLine(const char* verb, std::uint32_t sizeMb, const char* direction);
    bool FinalRewind(const TapeDevice& drive);
    bool FinalPosition(const TapeDevice& drive);

    // Pieces of the retrieval commands.
    bool ReadBufferDump(const char* title, std::uint8_t bufferId, int DriveFamilyTraits::*dumpBytes,
                        const char* failureText, const char* successText);
    bool ReadBufferAttempts(const TapeDevice& drive, const std::uint8_t* cdb, std::uint8_t* buffer, int length,
                            int attempts);
    bool ReadSizedTrace(const TapeDevice& drive);
    bool ReadFixedTrace(const TapeDevice& drive, int length);

    // Mode page access of the settings.
    bool ReadModePage(const TapeDevice& drive, std::uint8_t page, std::uint8_t* data, int length, int attempts);
    bool WriteModePage(const TapeDevice& drive, std::uint8_t* data, int length, int attempts);
    template <typename Change>
    bool ChangeModePage(const TapeDevice& drive, std::uint8_t page, Change change);

    // Pieces of the upgrade.
    bool CheckImageBeforeOpening(const TapeDevice& drive, const char* path);
    bool IsLto1ImageIncompatible(const char* path);
    bool FinishUpgrade(TapeDevice& drive);

    OperationContext& context_;
    DriveCommandSet& commandSet_;
    ScsiTransport& transport_;
    int platformCode_;
};
