// The read/write test and the compression test.
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "app/OperationContext.h"
#include "app/OutputChannel.h"
#include "devices/TapeDevice.h"
#include "drive/DriveCommandSet.h"
#include "drive/ErrorRateEvaluator.h"
#include "drive/TapeDriveOperations.h"
#include "family/FamilyTraits.h"
#include "transport/ScsiOutcome.h"

namespace {

// Printed by PrepareTestTape when FitsTestCounters rejects the size, before any command reaches
// the drive.
constexpr const char* kTooLargeText = "The test size requested is too large for this test.";
// Printed by RestoreCompression when turning compression back on fails.
constexpr const char* kCompressionNotRestoredText = "Unable to restore compression; it remains disabled.";
// Each data block is 64 KiB, so with kBlocksPerMegabyte one megabyte is 16 × 65536 = 1,048,576
// bytes.
constexpr std::uint32_t kBlockSize = 65536;
constexpr std::uint32_t kBlocksPerMegabyte = 16;
// The pattern passes aim at about this many progress tokens per pass; see the interval in
// WritePattern.
constexpr std::uint32_t kProgressSteps = 50;
// Requests below this size fall back to the family's default size in TestSizeMb.
constexpr std::uint32_t kSmallestSize = 5;
constexpr int kModeSenseLength = 255;
constexpr std::uint8_t kTravan40WritableMedium = 0x95;

// For example, a request of 3 MB on a DDS3 drive gives that row's default of 20 MB. A request of 5
// MB or more is kept as it is, and an unknown family's default is 5.
std::uint32_t TestSizeMb(DriveFamily family, std::uint32_t requested)
{
    return requested < kSmallestSize ? FamilyTraitsOf(family).defaultTestSizeMb : requested;
}

// The block count must fit the 32-bit counters of the passes.
bool FitsTestCounters(std::uint32_t sizeMb)
{
    // 4294967295 / 16 = 268435455. That size gives 4,294,967,280 blocks, which still fits; one
    // megabyte more would wrap sizeMb × 16 past the 32-bit limit.
    return sizeMb <= std::numeric_limits<std::uint32_t>::max() / kBlocksPerMegabyte;
}

// The pattern's byte at each offset is the offset's low byte: it repeats every 256 bytes.
constexpr std::size_t kPatternPeriod = 256;
// A block holds a whole number of periods, so the copy and compare loops never run past the end of
// the buffer.
static_assert(kBlockSize % kPatternPeriod == 0);

const std::array<std::uint8_t, kPatternPeriod>& PatternPeriod()
{
    // The period is built once, on the first call. Later calls reuse the same static array.
    static const auto period = [] {
        std::array<std::uint8_t, kPatternPeriod> bytes{};
        for (std::size_t index = 0; index < bytes.size(); ++index) {
            bytes[index] = std::uint8_t(index);
        }
        return bytes;
    }();
    return period;
}

// The buffer must hold at least kBlockSize bytes; the pattern is laid down one 256-byte period at
// a time.
void FillPattern(std::uint8_t* buffer)
{
    for (std::uint32_t offset = 0; offset < kBlockSize; offset += kPatternPeriod) {
        std::memcpy(buffer + offset, PatternPeriod().data(), kPatternPeriod);
    }
}

// Compared a period at a time: the library compares wide, a byte loop does not.
bool HoldsPattern(const std::uint8_t* buffer)
{
    for (std::uint32_t offset = 0; offset < kBlockSize; offset += kPatternPeriod) {
        if (std::memcmp(buffer + offset, PatternPeriod().data(), kPatternPeriod) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool TapeTestOperations::IsWriteProtected(const TapeDevice& drive)
{
    // The buffer starts zeroed and the ModeSense outcome is ignored. A sense that writes nothing
    // therefore reads as not write-protected.
    std::uint8_t data[kModeSenseLength] = {};
    const std::uint8_t page = FamilyTraitsOf(drive.Family()).writeProtectPage;
    static_cast<void>(commandSet_.ModeSense(drive, page, data, sizeof data));
    // Byte 2 of the mode parameter header is the device-specific byte; its top bit is taken as
    // write protection.
    return (data[2] & 0x80) != 0;
}

bool TapeTestOperations::IsMediumWritable(const TapeDevice& drive)
{
    // Only Travan families need this check; every other family counts as writable.
    if (!FamilyTraitsOf(drive.Family()).isTravan) {
        return true;
    }
    std::uint8_t data[kModeSenseLength] = {};
    static_cast<void>(commandSet_.ModeSense(drive, 0x2A, data, sizeof data));
    // A family flagged writableByMediumType is judged by byte 1 of the sense data alone. Other
    // Travan families are judged by write protection or bit 0 of byte 8.
    if (FamilyTraitsOf(drive.Family()).writableByMediumType) {
        return data[1] == kTravan40WritableMedium;
    }
    return IsWriteProtected(drive) || (data[8] & 0x01) == 0;
}

void TapeTestOperations::WriteOpening(CommandCode code)
{
    TapeDevice* drive = context_.CurrentDrive();
    // With no current drive, nothing is printed and the caller's own null check ends the test.
    if (drive == nullptr) {
        return;
    }
    static_cast<void>(commandSet_.TestUnitReady(*drive));
    context_.Output().PrintTimestamp();
    PrintDeviceHeader(*drive);
    WriteTitle(code);
}

bool TapeTestOperations::CheckTapeForWriting(const TapeDevice& drive)
{
    WriteLine("Issued Cmd: Test Unit Ready.");
    // The checks run in a fixed order: ready, then write protection, then medium. The first one
    // that fails prints its message and a blank line, and the rest are skipped.
    if (const ScsiOutcome ready = commandSet_.TestUnitReady(drive); !ready) {
        ReportNotReady(ready);
        WriteLine(OutputChannel::kBlankLine);
        return false;
    }
    if (IsWriteProtected(drive)) {
        WriteLine("Failure: Check tape write protection.");
        WriteLine(OutputChannel::kBlankLine);
        return false;
    }
    if (!IsMediumWritable(drive)) {
        WriteLine("Error: Tape not compatible with drive for writing.");
        WriteLine(OutputChannel::kBlankLine);
        return false;
    }
    return true;
}

bool TapeTestOperations::LoadTestTape(const TapeDevice& drive, const char* failureText)
{
    // Retension is used only when the drive supports it and the context setting asks for it.
    const bool retension = drive.CanRetension() && context_.RetensionOnLoad();
    WriteLine(retension ? "Issued Cmd: Load Tape with Retension." : "Issued Cmd: Load Tape.");
    if (const ScsiOutcome outcome = commandSet_.Load(drive, retension); !outcome) {
        WriteFailure(drive, failureText, outcome);
        return false;
    }
    return true;
}

void TapeTestOperations::WriteSizeLine(const char* verb, std::uint32_t sizeMb, const char* direction)
{
    TextBuffer line(verb);
    TextBuffer size;
    // For example, ("Issued Cmd: Write", 20, "MB to tape.") prints "Issued Cmd: Write 20 MB to
    // tape.".
    size.Format(" %lu ", static_cast<unsigned long>(sizeMb));
    line.AppendBuffer(size);
    line.Append(direction);
    WriteLine(line.CStr());
}

bool TapeTestOperations::WritePattern(const TapeDevice& drive, std::uint32_t blocks, std::uint32_t blockLength,
                                      std::uint8_t* buffer)
{
    // For example, 20 MB gives 320 blocks, an interval of 6 and 54 tokens. 5 MB gives 80 blocks,
    // an interval of 1 and 80 tokens. The floor of 1 keeps the modulo below from dividing by zero.
    const std::uint32_t interval = blocks / kProgressSteps == 0 ? 1 : blocks / kProgressSteps;
    for (std::uint32_t block = 0; block < blocks; ++block) {
        // The stop is checked before each block. A stop returns false without any message, so
        // callers use StopRequested to tell a stop apart from a reported failure.
        if (context_.StopRequested()) {
            return false;
        }
        if (const ScsiOutcome outcome = commandSet_.WriteData(drive, blockLength, buffer, int(kBlockSize)); !outcome) {
            WriteFailure(drive, "Failure on: Write Data to Tape.", outcome);
            return false;
        }
        if (block % interval == 0) {
            WriteLine(OutputChannel::kWriteProgressToken);
        }
    }
    WriteLine("Write Command Complete.");
    // After the last block, the position is read, a filemark is written, the position is read
    // again and the tape is rewound, so the read pass starts at the beginning of the tape.
    if (const ScsiOutcome outcome = commandSet_.ReadPosition(drive); !outcome) {
        WriteFailure(drive, "Failure on: Read Position", outcome);
        return false;
    }
    WriteLine("Issued Cmd: Write File Marks.");
    if (const ScsiOutcome outcome = commandSet_.WriteFilemark(drive); !outcome) {
        WriteFailure(drive, "Failure on: Write File Marks", outcome);
        return false;
    }
    if (const ScsiOutcome outcome = commandSet_.ReadPosition(drive); !outcome) {
        WriteFailure(drive, "Failure on: Read Position", outcome);
        return false;
    }
    WriteLine("Issued Cmd: Rewind Tape.");
    if (const ScsiOutcome outcome = commandSet_.Rewind(drive); !outcome) {
        WriteFailure(drive, "Failure on: Rewind.", outcome);
        return false;
    }
    // The buffer is cleared before reading, so a read that leaves it untouched cannot pass the
    // comparison on leftover pattern bytes.
    std::memset(buffer, 0, kBlockSize);
    if (const ScsiOutcome outcome = commandSet_.ReadPosition(drive); !outcome) {
        WriteFailure(drive, "Failure on: Read Position", outcome);
        return false;
    }
    return true;
}

bool TapeTestOperations::ReadAndComparePattern(const TapeDevice& drive, std::uint32_t blocks, std::uint32_t blockLength,
                                               std::uint8_t* buffer)
{
    const std::uint32_t interval = blocks / kProgressSteps == 0 ? 1 : blocks / kProgressSteps;
    for (std::uint32_t block = 0; block < blocks; ++block) {
        if (context_.StopRequested()) {
            return false;
        }
        if (const ScsiOutcome outcome = commandSet_.ReadData(drive, blockLength, buffer, int(kBlockSize)); !outcome) {
            WriteFailure(drive, "Failure on: Read Data From Tape.", outcome);
            return false;
        }
        if (block % interval == 0) {
            WriteLine(OutputChannel::kReadProgressToken);
        }
        // The block's progress token is printed before the comparison, so a mismatched block still
        // shows its token.
        if (!HoldsPattern(buffer)) {
            WriteLine("Test failed, Read/Compare errors detected!");
            WriteLine(OutputChannel::kBlankLine);
            return false;
        }
        // The buffer is cleared again, so each block's comparison sees only what that read
        // delivered.
        std::memset(buffer, 0, kBlockSize);
    }
    return true;
}

bool TapeTestOperations::JudgeErrorCounters(const TapeDevice& drive, std::uint32_t sizeMb)
{
    std::vector<std::uint8_t> writeErrors(ErrorRateEvaluator::kPageLength, 0);
    std::vector<std::uint8_t> readErrors(ErrorRateEvaluator::kPageLength, 0);
    // Both outcomes are ignored. A failed sense leaves its page zeroed, and the evaluator then
    // judges zero counts.
    static_cast<void>(commandSet_.LogSense(drive, 0x02, writeErrors.data(), int(writeErrors.size())));
    static_cast<void>(commandSet_.LogSense(drive, 0x03, readErrors.data(), int(readErrors.size())));
    ErrorRateEvaluator evaluator(commandSet_, context_);
    evaluator.SetLimit(drive.Family(), sizeMb);
    // Only LTO read/write families hand both pages to the evaluator. Every other family hands over
    // the read errors page as the first page, with no second page.
    if (JudgesWriteErrors(FamilyTraitsOf(drive.Family()).errorCount)) {
        return evaluator.Evaluate(drive.Family(), context_.ErrorReport(), writeErrors.data(), readErrors.data());
    }
    return evaluator.Evaluate(drive.Family(), context_.ErrorReport(), readErrors.data(), nullptr);
}

bool TapeTestOperations::FinalRewind(const TapeDevice& drive)
{
    WriteLine("Issued Final Cmd: Rewind Tape.");
    if (const ScsiOutcome outcome = commandSet_.Rewind(drive); !outcome) {
        WriteFailure(drive, "Failure on: Rewind.", outcome);
        return false;
    }
    return true;
}

bool TapeTestOperations::FinalPosition(const TapeDevice& drive)
{
    if (const ScsiOutcome outcome = commandSet_.ReadPosition(drive); !outcome) {
        WriteFailure(drive, "Failure on: Read Position", outcome);
        return false;
    }
    // The blank line ends the test's output, and it is printed only when the position read
    // succeeds.
    WriteLine(OutputChannel::kBlankLine);
    return true;
}

bool TapeTestOperations::PrepareTestTape(const TapeDevice& drive, std::uint32_t sizeMb, const char* loadFailureText)
{
    // The size is checked before any command is sent, so an oversized request leaves the drive
    // untouched.
    if (!FitsTestCounters(sizeMb)) {
        WriteLine(kTooLargeText);
        WriteLine(OutputChannel::kBlankLine);
        return false;
    }
    if (!CheckTapeForWriting(drive) || !LoadTestTape(drive, loadFailureText)) {
        return false;
    }
    static_cast<void>(commandSet_.TestUnitReady(drive));
    static_cast<void>(commandSet_.ReadPosition(drive));
    // The log counters are reset here, after loading and before writing, so the verdict counts
    // only errors from this test's passes. A failed reset ends the test.
    if (const ScsiOutcome outcome = commandSet_.LogSelectReset(drive); !outcome) {
        WriteFailure(drive, "Failure on: Log Select Reset", outcome);
        return false;
    }
    static_cast<void>(commandSet_.ReadPosition(drive));
    return true;
}

bool TapeTestOperations::WriteVerdict(const TapeDevice& drive, std::uint32_t sizeMb, const char* successText)
{
    // Both lines on the failure path are printed whenever the evaluator does not pass the
    // counters.
    if (JudgeErrorCounters(drive, sizeMb)) {
        WriteLine(successText);
        return true;
    }
    WriteLine("Test failed due to excessive errors.");
    WriteLine("Retry the test with a different tape and/or clean the drive.");
    return false;
}

bool TapeTestOperations::RestoreCompression(const TapeDevice& drive)
{
    // Success prints nothing; only a failure adds the warning line.
    if (SetCompression(drive, true)) {
        return true;
    }
    WriteLine(kCompressionNotRestoredText);
    return false;
}

// A pass that stopped because the operator asked leaves the tape as the test
// would have left it: rewound, compression as it was. Always false.
bool TapeTestOperations::EndStoppedTest(const TapeDevice& drive, bool restoreCompression)
{
    if (!context_.StopRequested()) {
        return false;
    }
    // Compression is put back only after the rewind succeeds; a failed rewind has already reported
    // its failure.
    if (FinalRewind(drive) && restoreCompression) {
        static_cast<void>(RestoreCompression(drive));
    }
    return false;
}

bool TapeTestOperations::RunReadWriteTest()
{
    TapeDevice* current = context_.CurrentDrive();
    if (current == nullptr) {
        return false;
    }
    const TapeDevice& drive = *current;
    WriteOpening(CommandCode::ReadWriteTest);
    // The operator's requested size goes through TestSizeMb, so small requests become the family
    // default before the counter check.
    const std::uint32_t sizeMb = TestSizeMb(drive.Family(), context_.Parsed().testSizeMb);
    if (!PrepareTestTape(drive, sizeMb, "Failure on: Load Tape")) {
        return false;
    }
    // Compression would hide the drive's raw error behaviour; it is put back at the end.
    const bool restoreCompression = IsCompressionOn(drive);
    // The result of SetCompression is not checked here. restoreCompression records only that
    // compression was on when the test started.
    if (restoreCompression) {
        SetCompression(drive, false);
    }
    static_cast<void>(commandSet_.ReadPosition(drive));
    // The drive's own block length goes to every data command of both passes.
    const std::uint32_t blockLength = commandSet_.ReadBlockLength(drive);
    std::vector<std::uint8_t> buffer(kBlockSize);
    FillPattern(buffer.data());
    WriteSizeLine("Issued Cmd: Write", sizeMb, "MB to tape.");
    static_cast<void>(commandSet_.TestUnitReady(drive));

    // For example, 20 MB gives 320 blocks of 64 KiB.
    const std::uint32_t blocks = sizeMb * kBlocksPerMegabyte;
    if (!WritePattern(drive, blocks, blockLength, buffer.data())) {
        return EndStoppedTest(drive, restoreCompression);
    }
    // The figure is recorded only after the whole write pass, including the rewind, has succeeded.
    context_.Output().RecordFigure("mbWritten", std::int64_t(sizeMb));
    WriteSizeLine("Issued Cmd: Read", sizeMb, "MB from tape.");
    static_cast<void>(commandSet_.TestUnitReady(drive));
    if (!ReadAndComparePattern(drive, blocks, blockLength, buffer.data())) {
        return EndStoppedTest(drive, restoreCompression);
    }
    context_.Output().RecordFigure("mbRead", std::int64_t(sizeMb));
    // The verdict is printed before the final rewind, so it appears even if that rewind then
    // fails. In that case the test returns false before compression is restored.
    const bool passed = WriteVerdict(drive, sizeMb, "Test completed successfully.");
    if (!FinalRewind(drive)) {
        return false;
    }
    // Short-circuiting means a restore is attempted only when compression was on at the start.
    const bool restored = !restoreCompression || RestoreCompression(drive);
    // FinalPosition runs before the other two checks, so the closing position read and blank line
    // happen whatever the verdict.
    return FinalPosition(drive) && passed && restored;
}

bool TapeTestOperations::RunCompressionTest()
{
    TapeDevice* current = context_.CurrentDrive();
    if (current == nullptr) {
        return false;
    }
    const TapeDevice& drive = *current;
    WriteOpening(CommandCode::CompressionTest);
    WriteLine("Examining compression attributes.");
    if (!drive.HasCompression()) {
        WriteLine("Drive compression not available with this device type.");
        WriteLine(OutputChannel::kBlankLine);
        return false;
    }
    // The test requires compression that is already on and never changes it. That is why its
    // stopped passes pass false to EndStoppedTest.
    if (!IsCompressionOn(drive)) {
        WriteLine("Unable to begin the test; device compression is turned off.");
        WriteLine(OutputChannel::kBlankLine);
        return false;
    }
    context_.Output().RecordFigure("compression", true);
    const std::uint32_t sizeMb = TestSizeMb(drive.Family(), context_.Parsed().testSizeMb);
    if (!PrepareTestTape(drive, sizeMb, "Failure on: Load Tape.")) {
        return false;
    }
    std::vector<std::uint8_t> buffer(kBlockSize);
    FillPattern(buffer.data());
    WriteSizeLine("Issued Cmd: Write", sizeMb, "MB to tape.");
    static_cast<void>(commandSet_.TestUnitReady(drive));
    // Unlike the read/write test, the block length is read after the Test Unit Ready.
    const std::uint32_t blockLength = commandSet_.ReadBlockLength(drive);

    const std::uint32_t blocks = sizeMb * kBlocksPerMegabyte;
    if (!WritePattern(drive, blocks, blockLength, buffer.data())) {
        return EndStoppedTest(drive, false);
    }
    context_.Output().RecordFigure("mbWritten", std::int64_t(sizeMb));
    WriteSizeLine("Issued Cmd: Read", sizeMb, "MB from tape.");
    static_cast<void>(commandSet_.TestUnitReady(drive));
    if (!ReadAndComparePattern(drive, blocks, blockLength, buffer.data())) {
        return EndStoppedTest(drive, false);
    }
    context_.Output().RecordFigure("mbRead", std::int64_t(sizeMb));
    const bool passed = WriteVerdict(drive, sizeMb, "Tape drive compression is operating normally.");
    // A failed rewind skips FinalPosition, so the closing blank line is not printed.
    return FinalRewind(drive) && FinalPosition(drive) && passed;
}
