// The log page dump and the binary dumps of EEPROM, cartridge memory and trace.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/OperationContext.h"
#include "app/OutputChannel.h"
#include "devices/TapeDevice.h"
#include "drive/DriveCommandSet.h"
#include "drive/TapeDriveOperations.h"
#include "family/FamilyTraits.h"
#include "transport/ScsiTransport.h"

namespace {

// Printed by ReadTrace for every failed read path, sized or fixed.
constexpr const char* kTraceFailedText = "Trace cmd failed to get data.";

// READ BUFFER opcode, plus the mode and buffer id values used by the dumps and the trace reads.
// PutReadBufferCdb places the mode and buffer id in bytes 1 and 2.
constexpr std::uint8_t kOpReadBuffer = 0x3C;
constexpr std::uint8_t kModeVendorData = 0x01;
constexpr std::uint8_t kModeTrace = 0x04;
constexpr std::uint8_t kBufferCartridgeMemory = 0x54;
constexpr std::uint8_t kBufferEeprom = 0x55;
constexpr std::uint8_t kBufferTrace = 0x07;
constexpr int kDumpAttempts = 10;

constexpr int kDirectoryAttempts = 6;
// The directory buffer is always sized for the longer length, so either requested length fits in
// it.
constexpr int kTravan40DirectoryLength = 1024;
constexpr int kDirectoryLength = 255;
constexpr int kLogPageLength = 1024;
constexpr int kBytesPerDumpLine = 16;

// The sized trace first reads a 100-byte answer whose bytes 84 to 87 hold the trace length, least
// significant byte first. The trace then comes in 16384-byte chunks.
constexpr int kTraceSizeAnswer = 100;
constexpr int kTraceLengthAt = 84;
constexpr int kTraceSizeAttempts = 10;
constexpr std::int32_t kTraceChunk = 16384;
// Offsets go in a 24-bit field, so no trace beyond 16 MB can be read.
constexpr std::int64_t kLargestTrace = 0x1000000;
// Without a sized trace, one whole read of a platform-dependent length is tried: 32768 bytes when
// platformCode_ is 1, 65536 when it is 2.
constexpr int kFixedTraceAttempts = 6;
constexpr int kFixedTraceWin9x = 32768;
constexpr int kFixedTraceNt = 65536;

void PutReadBufferCdb(std::uint8_t* cdb, std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset,
                      std::uint32_t length)
{
    // Ten-byte CDB: opcode, mode, buffer id, a 24-bit offset, a 24-bit length and a zero control
    // byte. Offset and length are each written most significant byte first, and bits above 24 are
    // dropped. Offset 16384 becomes 00 40 00. cdb must hold ten bytes.
    const std::uint8_t bytes[10] = {kOpReadBuffer,         mode,
                                    bufferId,              std::uint8_t(offset >> 16),
                                    std::uint8_t(offset >> 8), std::uint8_t(offset),
                                    std::uint8_t(length >> 16), std::uint8_t(length >> 8),
                                    std::uint8_t(length),  0};
    std::memcpy(cdb, bytes, sizeof bytes);
}

long RevisionNumber(const TapeDevice& drive)
{
    // atol reads the leading decimal digits of the substring and gives 0 when there are none, so
    // such a revision compares as 0.
    return std::atol(drive.Revision().Substring(1, 3).CStr());
}

}  // namespace

bool RetrievalOperations::WriteBinaryFile(const std::uint8_t* data, std::size_t length)
{
    const char* path = context_.Parsed().outputFile;
    // The path comes from the parsed -f option; an empty one is refused before any file is opened.
    if (path[0] == '\0') {
        WriteLine("-f:filename must be used with binary output commands.");
        return false;
    }
    // Mode wb replaces an existing file of that name.
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        WriteLine("Can't open filename for binary write.");
        return false;
    }
    const bool written = std::fwrite(data, 1, length, file) == length;
    // fclose runs even after a short write, so the handle is not left open, and both results are
    // checked.
    const bool closed = std::fclose(file) == 0;
    // A full disk must not pass for a complete dump.
    if (!written || !closed) {
        WriteLine("Unable to write all data to the binary file.");
        return false;
    }
    return true;
}

void RetrievalOperations::WriteOpening(CommandCode code)
{
    if (BeginReport() != nullptr) {
        WriteTitle(code);
    }
}

bool RetrievalOperations::PrintLogPages()
{
    TapeDevice* current = context_.CurrentDrive();
    if (current == nullptr) {
        return false;
    }
    const TapeDevice& drive = *current;
    WriteOpening(CommandCode::LogPages);
    WriteLine(OutputChannel::kBlankLine);
    // The TEST UNIT READY result is not used; the directory read follows whatever it returns.
    static_cast<void>(commandSet_.TestUnitReady(drive));

    const int length = FamilyTraitsOf(drive.Family()).longLogDirectory ? kTravan40DirectoryLength : kDirectoryLength;
    std::uint8_t directory[kTravan40DirectoryLength] = {};
    bool read = false;
    for (int attempt = 0; attempt < kDirectoryAttempts && !read; ++attempt) {
        std::memset(directory, 0, sizeof directory);
        read = commandSet_.LogSense(drive, 0x00, directory, length).Ok();
    }
    if (!read) {
        WriteLine("Unable to Access Page 0, Log Page Directory.");
        return false;
    }
    // Byte 3 gives the number of page codes listed from byte 4 on. The loop also stops at the
    // requested length, so a 255-byte read yields at most 251 pages. Pages that fail to dump do
    // not change the result.
    const int pages = directory[3];
    for (int index = 0; index < pages && 4 + index < length; ++index) {
        DumpLogPage(directory[4 + index]);
    }
    return true;
}

bool RetrievalOperations::DumpLogPage(std::uint8_t page)
{
    TapeDevice* current = context_.CurrentDrive();
    if (current == nullptr) {
        return false;
    }
    TextBuffer title;
    title.Format("Log Page %02xh", unsigned(page));
    WriteLine(title.CStr());
    std::uint8_t data[kLogPageLength] = {};
    // One LOG SENSE try only, unlike the directory read.
    if (!commandSet_.LogSense(*current, page, data, sizeof data)) {
        WriteLine("Log Page Unavailable.");
        WriteLine(OutputChannel::kBlankLine);
        return false;
    }
    // Page length comes from bytes 2 and 3, most significant first, plus the 4-byte header, capped
    // at the buffer. For example, 00 1C gives 32 bytes, printed as two lines of 16.
    int count = data[2] * 256 + data[3] + 4;
    if (count > kLogPageLength) {
        count = kLogPageLength;
    }
    TextBuffer line;
    for (int index = 0; index < count; ++index) {
        TextBuffer byte;
        byte.Format("%02x ", unsigned(data[index]));
        line.AppendBuffer(byte);
        if ((index + 1) % kBytesPerDumpLine == 0 || index + 1 == count) {
            WriteLine(line.CStr());
            line.Clear();
        }
    }
    WriteLine(OutputChannel::kBlankLine);
    return true;
}

bool RetrievalOperations::ReadBufferAttempts(const TapeDevice& drive, const std::uint8_t* cdb, std::uint8_t* buffer,
                                             int length, int attempts)
{
    // Tries follow each other with no pause. The buffer is cleared before each try so a failed one
    // leaves no stale bytes.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        std::memset(buffer, 0, std::size_t(length));
        if (transport_.ExecuteDataIn(drive, cdb, 10, buffer, length)) {
            return true;
        }
    }
    return false;
}

bool RetrievalOperations::ReadBufferDump(CommandCode code, std::uint8_t bufferId, int DriveFamilyTraits::*dumpBytes,
                                         const char* failureText, const char* successText)
{
    TapeDevice* current = context_.CurrentDrive();
    if (current == nullptr) {
        return false;
    }
    const TapeDevice& drive = *current;
    // The member pointer picks this dump's size field from the family's traits, so one routine
    // serves both EEPROM and cartridge memory.
    const int length = FamilyTraitsOf(drive.Family()).*dumpBytes;
    // A family without the area is refused before it gets here; there is nothing to read.
    if (length == 0) {
        return false;
    }
    WriteOpening(code);
    static_cast<void>(commandSet_.TestUnitReady(drive));
    std::uint8_t cdb[10];
    PutReadBufferCdb(cdb, kModeVendorData, bufferId, 0xFFFFFF, std::uint32_t(length));
    std::vector<std::uint8_t> data(std::size_t(length), 0);
    if (!ReadBufferAttempts(drive, cdb, data.data(), length, kDumpAttempts)) {
        WriteLine(failureText);
        return false;
    }
    if (!WriteBinaryFile(data.data(), data.size())) {
        return false;
    }
    WriteLine(successText);
    return true;
}

bool RetrievalOperations::ReadEeprom()
{
    return ReadBufferDump(CommandCode::Eeprom, kBufferEeprom, &DriveFamilyTraits::eepromBytes,
                          "Unable to read eeprom.", "EEPROM data successfully retrieved.");
}

bool RetrievalOperations::ReadCartridgeMemory()
{
    return ReadBufferDump(CommandCode::CartridgeMemory, kBufferCartridgeMemory,
                          &DriveFamilyTraits::cartridgeMemoryBytes, "Unable to read cartridge memory.",
                          "Cartridge Memory data successfully retrieved.");
}

bool RetrievalOperations::HasSizedTrace(const TapeDevice& drive) const
{
    const DriveFamilyTraits& traits = FamilyTraitsOf(drive.Family());
    if (traits.sizedTraceAlways) {
        return true;
    }
    const char first = drive.Revision().CStr()[0];
    // The first entry whose revisionStart is '*' or equals the revision's first character decides,
    // by RevisionNumber being above aboveRevision. Entries with '\0' are skipped, and no match
    // means no sized trace.
    for (const SizedTraceFrom& from : traits.sizedTraceFrom) {
        if (from.revisionStart != '\0' && (from.revisionStart == '*' || from.revisionStart == first)) {
            return RevisionNumber(drive) > from.aboveRevision;
        }
    }
    return false;
}

bool RetrievalOperations::ReadSizedTrace(const TapeDevice& drive)
{
    std::uint8_t cdb[10];
    PutReadBufferCdb(cdb, kModeTrace, kBufferTrace, 0, kTraceSizeAnswer);
    std::uint8_t answer[kTraceSizeAnswer] = {};
    std::int64_t length = 0;
    // Without the size there is nothing known to read: no file is written.
    if (!ReadBufferAttempts(drive, cdb, answer, sizeof answer, kTraceSizeAttempts)) {
        return false;
    }
    const std::uint8_t* at = answer + kTraceLengthAt;
    // The length is read as a signed 32-bit value, so a top bit set in byte 87 gives a negative
    // length.
    length = std::int32_t(std::uint32_t(at[0]) | (std::uint32_t(at[1]) << 8) | (std::uint32_t(at[2]) << 16) |
                          (std::uint32_t(at[3]) << 24));
    // A negative or oversized length cannot be read through 24-bit offsets.
    if (length < 0 || length > kLargestTrace) {
        return false;
    }
    // A length of 40000 gives two full chunks at offsets 0 and 16384, plus a rest of 7232 read at
    // 32768. The buffer holds 49152 bytes, and the whole buffer goes to the file, zeros past the
    // trace included.
    const std::int64_t chunks = length / kTraceChunk;
    const std::int64_t rest = length % kTraceChunk;
    std::vector<std::uint8_t> trace(std::size_t(chunks + 1) * kTraceChunk, 0);
    std::uint32_t offset = 0;
    for (std::int64_t chunk = 0; chunk < chunks; ++chunk) {
        PutReadBufferCdb(cdb, kModeTrace, kBufferTrace, offset, kTraceChunk);
        // Each chunk gets a single try; any failed chunk ends the read with no file written.
        if (!transport_.ExecuteDataIn(drive, cdb, sizeof cdb, trace.data() + offset, kTraceChunk)) {
            return false;
        }
        offset += kTraceChunk;
    }
    if (rest != 0) {
        PutReadBufferCdb(cdb, kModeTrace, kBufferTrace, offset, std::uint32_t(rest));
        if (!transport_.ExecuteDataIn(drive, cdb, sizeof cdb, trace.data() + offset, int(rest))) {
            return false;
        }
    }
    return WriteBinaryFile(trace.data(), trace.size());
}

bool RetrievalOperations::ReadFixedTrace(const TapeDevice& drive, int length)
{
    std::uint8_t cdb[10];
    PutReadBufferCdb(cdb, kModeTrace, kBufferTrace, 0, std::uint32_t(length));
    std::vector<std::uint8_t> trace(std::size_t(length), 0);
    // One request for the whole length with up to six tries; the file is only written after a read
    // succeeds.
    return ReadBufferAttempts(drive, cdb, trace.data(), length, kFixedTraceAttempts) &&
           WriteBinaryFile(trace.data(), trace.size());
}

bool RetrievalOperations::ReadTrace()
{
    TapeDevice* current = context_.CurrentDrive();
    if (current == nullptr) {
        return false;
    }
    const TapeDevice& drive = *current;
    const DriveFamily family = drive.Family();
    WriteOpening(CommandCode::Trace);
    if (FamilyTraitsOf(family).slowTrace) {
        WriteLine("Gathering Trace Data for this drive may take several minutes.");
    }
    // The output file is checked before any trace read, so no read is issued without somewhere to
    // put its data.
    if (context_.Parsed().outputFile[0] == '\0') {
        WriteLine(OutputChannel::kBlankLine);
        WriteLine("The Trace command requires an output filename.");
        WriteLine("ex, trace -id:x -f:myOutputFilename");
        WriteLine(OutputChannel::kBlankLine);
        return false;
    }
    bool read = false;
    // A sized trace is preferred. Families without the fixed fallback stop here. With the
    // fallback, only platformCode_ 1 and 2 get a read; any other value leaves read false and the
    // failure text is printed.
    if (HasSizedTrace(drive)) {
        read = ReadSizedTrace(drive);
    } else if (!FamilyTraitsOf(family).fixedTraceFallback) {
        WriteLine("Trace information not available with this Firmware Version.");
        WriteLine(OutputChannel::kBlankLine);
        return false;
    } else if (platformCode_ == 1 || platformCode_ == 2) {
        read = ReadFixedTrace(drive, platformCode_ == 1 ? kFixedTraceWin9x : kFixedTraceNt);
    }
    WriteLine(read ? "Trace completed, binary file created." : kTraceFailedText);
    WriteLine(OutputChannel::kBlankLine);
    return read;
}
