/*
 * Builds each drive request as a 6- or 10-byte CDB and hands it to the transport through one of
 * three helpers, chosen by data direction: no data, data from the drive, or data to the drive.
 * Until a transport is set, every helper answers NotDelivered, so every request fails the same
 * way. Repetition is handled here: TEST UNIT READY, the block-length probe and the firmware
 * download each repeat or chunk their own requests, while family traits choose between alternative
 * commands. Load, Unload and ParkArm chain requests, and WaitReady polls TEST UNIT READY after the
 * tape moves.
 */
#include "drive/DriveCommandSet.h"
#include "family/FamilyTraits.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "devices/TapeDevice.h"
#include "platform/win32.h"
#include "transport/ScsiTransport.h"

namespace {

constexpr std::uint8_t kOpTestUnitReady = 0x00;
constexpr std::uint8_t kOpRewind = 0x01;
constexpr std::uint8_t kOpParkArm = 0x06;
constexpr std::uint8_t kOpInitializeElementStatus = 0x07;
constexpr std::uint8_t kOpRead = 0x08;
constexpr std::uint8_t kOpWrite = 0x0A;
constexpr std::uint8_t kOpWriteFilemarks = 0x10;
constexpr std::uint8_t kOpInquiry = 0x12;
constexpr std::uint8_t kOpModeSelect = 0x15;
constexpr std::uint8_t kOpModeSense = 0x1A;
constexpr std::uint8_t kOpLoadUnload = 0x1B;
constexpr std::uint8_t kOpSendDiagnostic = 0x1D;
constexpr std::uint8_t kOpReadPosition = 0x34;
constexpr std::uint8_t kOpWriteBuffer = 0x3B;
constexpr std::uint8_t kOpLogSelect = 0x4C;
constexpr std::uint8_t kOpLogSense = 0x4D;

constexpr std::uint8_t kWriteBufferDownload = 0x04;
constexpr std::uint8_t kWriteBufferDownloadAndSave = 0x05;
// Download start offset for families whose traits set downloadsAtHighBase; all other families
// start at 0.
constexpr std::uint32_t kDds3FirmwareBase = 0x100000;
// Largest value that the 3-byte offset and length fields of WRITE BUFFER can carry;
// DownloadFirmware refuses an image whose bytes would need an offset above it.
constexpr std::uint32_t kLargest24Bit = 0xFFFFFF;

// Allocation length of READ POSITION; the answer goes into a local buffer and is dropped, so only
// the outcome reaches the caller.
constexpr int kReadPositionLength = 255;
// A four-byte mode parameter header plus one eight-byte block descriptor, whose last three bytes
// (9 to 11) hold the block length.
constexpr int kBlockDescriptorAnswer = 12;
// Additional sense code on which WaitReady keeps polling.
constexpr std::uint8_t kAscNotReady = 0x04;

// Writes the low 24 bits of value, most significant byte first; higher bits are dropped. For
// example, 0x100000 becomes 10 00 00.
void Put24(std::uint8_t* at, std::uint32_t value)
{
    at[0] = std::uint8_t(value >> 16);
    at[1] = std::uint8_t(value >> 8);
    at[2] = std::uint8_t(value);
}

}  // namespace

ScsiOutcome DriveCommandSet::NoData(const TapeDevice& drive, const std::uint8_t* cdb, int cdbLength)
{
    // These three helpers are the only readers of transport_; with no transport they return
    // NotDelivered without any request reaching the drive.
    return transport_ == nullptr ? ScsiOutcome::NotDelivered() : transport_->ExecuteNoData(drive, cdb, cdbLength);
}

ScsiOutcome DriveCommandSet::DataIn(const TapeDevice& drive, const std::uint8_t* cdb, int cdbLength, std::uint8_t* buffer,
                             int length)
{
    return transport_ == nullptr ? ScsiOutcome::NotDelivered()
                                 : transport_->ExecuteDataIn(drive, cdb, cdbLength, buffer, length);
}

ScsiOutcome DriveCommandSet::DataOut(const TapeDevice& drive, const std::uint8_t* cdb, int cdbLength,
                              const std::uint8_t* buffer, int length)
{
    return transport_ == nullptr ? ScsiOutcome::NotDelivered()
                                 : transport_->ExecuteDataOut(drive, cdb, cdbLength, buffer, length);
}

ScsiOutcome DriveCommandSet::TestUnitReady(const TapeDevice& drive)
{
    const std::uint8_t cdb[6] = {kOpTestUnitReady, 0, 0, 0, 0, 0};
    ScsiOutcome outcome = ScsiOutcome::NotDelivered();
    // Makes up to kTestUnitReadyAttempts (3) tries and stops at the first outcome that tests true.
    // The last outcome is returned, so when all three fail the caller sees the third failure.
    for (int attempt = 0; attempt < kTestUnitReadyAttempts; ++attempt) {
        outcome = NoData(drive, cdb, sizeof cdb);
        if (outcome) {
            break;
        }
    }
    return outcome;
}

// A failed TEST UNIT READY ends the wait as a clean success does: only a
// success whose sense still says the unit is not ready (04) asks again.
void DriveCommandSet::WaitReady(const TapeDevice& drive)
{
    // The loop goes on only while TEST UNIT READY tests true and its sense shows NotReady or
    // BecomingReady with ASC 04. It has no count of its own, so it polls for as long as the drive
    // answers that way.
    for (ScsiOutcome outcome = TestUnitReady(drive); outcome; outcome = TestUnitReady(drive)) {
        const SenseFields sense = outcome.Sense();
        const bool notReady =
            sense.category == SenseCategory::NotReady || sense.category == SenseCategory::BecomingReady;
        if (!notReady || sense.asc != kAscNotReady) {
            return;
        }
    }
}

ScsiOutcome DriveCommandSet::Load(const TapeDevice& drive, bool retension)
{
    // Byte 4 is the LOAD UNLOAD control byte: 0x01 asks for a load and 0x03 adds retensioning.
    // Unload sends 0 in the same byte.
    const std::uint8_t cdb[6] = {kOpLoadUnload, 0, 0, 0, std::uint8_t(retension ? 0x03 : 0x01), 0};
    // A failed load has nothing to wait for, and the wait's successful TEST
    // UNIT READY would clear the sense its failure line reports.
    ScsiOutcome outcome = NoData(drive, cdb, sizeof cdb);
    if (outcome) {
        WaitReady(drive);
    }
    return outcome;
}

bool DriveCommandSet::Unload(const TapeDevice& drive)
{
    const std::uint8_t cdb[6] = {kOpLoadUnload, 0, 0, 0, 0, 0};
    // The outcome is dropped: the wait runs whether or not the drive accepted the unload, and the
    // method reports true either way.
    static_cast<void>(NoData(drive, cdb, sizeof cdb));
    WaitReady(drive);
    return true;
}

ScsiOutcome DriveCommandSet::Rewind(const TapeDevice& drive)
{
    const std::uint8_t cdb[6] = {kOpRewind, 0, 0, 0, 0, 0};
    return NoData(drive, cdb, sizeof cdb);
}

ScsiOutcome DriveCommandSet::WriteFilemark(const TapeDevice& drive)
{
    const std::uint8_t cdb[6] = {kOpWriteFilemarks, 0, 0, 0, 1, 0};
    return NoData(drive, cdb, sizeof cdb);
}

ScsiOutcome DriveCommandSet::ReadPosition(const TapeDevice& drive)
{
    const std::uint8_t cdb[10] = {kOpReadPosition, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::uint8_t answer[kReadPositionLength] = {};
    return DataIn(drive, cdb, sizeof cdb, answer, sizeof answer);
}

ScsiOutcome DriveCommandSet::Inquiry(const TapeDevice& drive, std::uint8_t* buffer, int length)
{
    // The 6-byte CDB carries the allocation length in one byte, so a length that does not fit is
    // refused rather than sent truncated.
    if (length < 0 || length > 0xFF) {
        return ScsiOutcome::NotDelivered();
    }
    const std::uint8_t cdb[6] = {kOpInquiry, 0, 0, 0, std::uint8_t(length), 0};
    return DataIn(drive, cdb, sizeof cdb, buffer, length);
}

ScsiOutcome DriveCommandSet::InquiryPage(const TapeDevice& drive, std::uint8_t page, std::uint8_t* buffer, int length)
{
    if (length < 0 || length > 0xFF) {
        return ScsiOutcome::NotDelivered();
    }
    // Bit 0 of byte 1 (EVPD) asks for the vital product data page named in byte 2 instead of the
    // standard inquiry data.
    const std::uint8_t cdb[6] = {kOpInquiry, 0x01, page, 0, std::uint8_t(length), 0};
    return DataIn(drive, cdb, sizeof cdb, buffer, length);
}

ScsiOutcome DriveCommandSet::ModeSense(const TapeDevice& drive, std::uint8_t page, std::uint8_t* buffer, int length)
{
    if (length < 0 || length > 0xFF) {
        return ScsiOutcome::NotDelivered();
    }
    // 0x08 in byte 1 is the DBD bit, so the answer carries no block descriptor; ReadBlockLength
    // sends 0 there to get one.
    const std::uint8_t cdb[6] = {kOpModeSense, 0x08, page, 0, std::uint8_t(length), 0};
    return DataIn(drive, cdb, sizeof cdb, buffer, length);
}

ScsiOutcome DriveCommandSet::ModeSelect(const TapeDevice& drive, std::uint8_t listLength, const std::uint8_t* buffer,
                                 int length)
{
    // 0x10 sets the PF bit. listLength goes into the CDB while length is what the transport sends,
    // and nothing here checks that the two agree.
    const std::uint8_t cdb[6] = {kOpModeSelect, 0x10, 0, 0, listLength, 0};
    return DataOut(drive, cdb, sizeof cdb, buffer, length);
}

ScsiOutcome DriveCommandSet::LogSense(const TapeDevice& drive, std::uint8_t page, std::uint8_t* buffer, int length)
{
    // The 10-byte CDB holds a two-byte allocation length in bytes 7 and 8, so lengths up to 0xFFFF
    // fit. 0x40 in byte 2 selects current cumulative values, with the page code in the low six
    // bits.
    if (length < 0 || length > 0xFFFF) {
        return ScsiOutcome::NotDelivered();
    }
    const std::uint8_t cdb[10] = {kOpLogSense, 0, std::uint8_t(0x40 | page), 0, 0, 0, 0,
                                  std::uint8_t(length >> 8), std::uint8_t(length), 0};
    return DataIn(drive, cdb, sizeof cdb, buffer, length);
}

ScsiOutcome DriveCommandSet::LogSelectReset(const TapeDevice& drive)
{
    // 0x02 in byte 1 is the PCR bit, which resets the log parameters; no page is named and no data
    // is sent.
    const std::uint8_t cdb[10] = {kOpLogSelect, 0x02, 0x40, 0, 0, 0, 0, 0, 0, 0};
    return NoData(drive, cdb, sizeof cdb);
}

std::uint32_t DriveCommandSet::ReadBlockLength(const TapeDevice& drive)
{
    const std::uint8_t cdb[6] = {kOpModeSense, 0, 0, 0, kBlockDescriptorAnswer, 0};
    // Each try starts from a zeroed answer, and the first success returns bytes 9 to 11 as a
    // big-endian number: 00 02 00 gives 512. If all five tries fail, kDefaultBlockLength is
    // returned.
    for (int attempt = 0; attempt < kBlockLengthAttempts; ++attempt) {
        std::uint8_t answer[kBlockDescriptorAnswer] = {};
        if (DataIn(drive, cdb, sizeof cdb, answer, sizeof answer)) {
            return (std::uint32_t(answer[9]) << 16) | (std::uint32_t(answer[10]) << 8) | answer[11];
        }
    }
    return kDefaultBlockLength;
}

ScsiOutcome DriveCommandSet::WriteData(const TapeDevice& drive, std::uint32_t blockLength, const std::uint8_t* buffer,
                                int length)
{
    // A buffer shorter than one block is refused. Fixed mode (byte 1 = 1) counts blocks, so 1024
    // bytes at block length 512 give a transfer length of 2. Variable mode (block length 0) counts
    // bytes, so the whole length goes into the CDB.
    if (length < 0 || std::uint32_t(length) < blockLength) {
        return ScsiOutcome::NotDelivered();
    }
    const std::uint32_t count = blockLength == 0 ? std::uint32_t(length) : std::uint32_t(length) / blockLength;
    std::uint8_t cdb[6] = {kOpWrite, std::uint8_t(blockLength == 0 ? 0x00 : 0x01), 0, 0, 0, 0};
    Put24(cdb + 2, count);
    return DataOut(drive, cdb, sizeof cdb, buffer, length);
}

ScsiOutcome DriveCommandSet::ReadData(const TapeDevice& drive, std::uint32_t blockLength, std::uint8_t* buffer, int length)
{
    // Same checks and transfer-length rule as WriteData, with the data flowing from the drive.
    if (length < 0 || std::uint32_t(length) < blockLength) {
        return ScsiOutcome::NotDelivered();
    }
    const std::uint32_t count = blockLength == 0 ? std::uint32_t(length) : std::uint32_t(length) / blockLength;
    std::uint8_t cdb[6] = {kOpRead, std::uint8_t(blockLength == 0 ? 0x00 : 0x01), 0, 0, 0, 0};
    Put24(cdb + 2, count);
    return DataIn(drive, cdb, sizeof cdb, buffer, length);
}

ScsiOutcome DriveCommandSet::SelfTest(const TapeDevice& drive)
{
    // Loader families get INITIALIZE ELEMENT STATUS. All other families get SEND DIAGNOSTIC with
    // the self-test bit (0x04) set and no data.
    if (IsLoaderFamily(drive.Family())) {
        const std::uint8_t cdb[6] = {kOpInitializeElementStatus, 0, 0, 0, 0, 0};
        return NoData(drive, cdb, sizeof cdb);
    }
    const std::uint8_t cdb[6] = {kOpSendDiagnostic, 0x04, 0, 0, 0, 0};
    return NoData(drive, cdb, sizeof cdb);
}

ScsiOutcome DriveCommandSet::ParkArm(const TapeDevice& drive, bool park)
{
    // Families without parksArm get NotDelivered and the drive is not touched. Parking first
    // unloads, which includes the wait, then pauses kParkPauseMs before the command. Byte 4 is 1
    // to park and 0 to release.
    if (!FamilyTraitsOf(drive.Family()).parksArm) {
        return ScsiOutcome::NotDelivered();
    }
    if (park) {
        Unload(drive);
    }
    Sleep(kParkPauseMs);
    const std::uint8_t cdb[6] = {kOpParkArm, 0, 0, 0, std::uint8_t(park ? 0x01 : 0x00), 0};
    return NoData(drive, cdb, sizeof cdb);
}

void DriveCommandSet::PrepareForUpgrade(const TapeDevice& drive)
{
    // Only families with unloadsBeforeUpgrade are unloaded, and the unload's result is not
    // examined.
    if (FamilyTraitsOf(drive.Family()).unloadsBeforeUpgrade) {
        Unload(drive);
    }
}

ScsiOutcome DriveCommandSet::WriteBuffer(const TapeDevice& drive, std::uint8_t mode, std::uint32_t offset,
                                  const std::uint8_t* data, std::uint32_t length)
{
    // Offset goes in bytes 3 to 5 and length in bytes 6 to 8. A zero length sends the command with
    // no data phase, which DownloadFirmware uses to end a download.
    std::uint8_t cdb[10] = {kOpWriteBuffer, mode, 0, 0, 0, 0, 0, 0, 0, 0};
    Put24(cdb + 3, offset);
    Put24(cdb + 6, length);
    if (length == 0) {
        return NoData(drive, cdb, sizeof cdb);
    }
    return DataOut(drive, cdb, sizeof cdb, data, int(length));
}

// The image goes out in 16 KB chunks; the last chunk is sent separately. A
// drive saves the image with that last chunk, or gets a priming copy of the
// first chunk and a final data-less command that activates the new firmware.
ScsiOutcome DriveCommandSet::DownloadFirmware(const TapeDevice& drive, const std::uint8_t* image, std::size_t size)
{
    const bool highBase = FamilyTraitsOf(drive.Family()).downloadsAtHighBase;
    const bool savesWithLastChunk = FamilyTraitsOf(drive.Family()).savesWithLastChunk;
    const std::uint32_t start = highBase ? kDds3FirmwareBase : 0;
    // Nothing to send, or offsets that would wrap the 24-bit address field.
    if (image == nullptr || size == 0 || size > std::size_t(kLargest24Bit) + 1 - start) {
        return ScsiOutcome::NotDelivered();
    }
    // Counts the chunks sent before the final one. Size 40000 gives 2 full chunks plus a final
    // 7232 bytes. Size 32768 leaves no remainder, so one chunk goes through the loop and the
    // second is sent as a final chunk of 16384.
    std::size_t chunks = size / kFirmwareChunk;
    const std::size_t rest = size % kFirmwareChunk;
    if (rest == 0) {
        --chunks;
    }
    // A chunk is sent from a zeroed copy, so an image shorter than one chunk
    // is padded instead of read past its end.
    std::array<std::uint8_t, kFirmwareChunk> chunk{};
    // Each chunk is always sent at full kFirmwareChunk length; bytes past the image's end stay
    // zero.
    auto fill = [&](std::size_t position) {
        chunk.fill(0);
        std::memcpy(chunk.data(), image + position, std::min<std::size_t>(kFirmwareChunk, size - position));
    };

    std::uint32_t offset = start;
    // The priming copy targets the start offset, the same offset the loop's first chunk then
    // writes again.
    if (!savesWithLastChunk) {
        fill(0);
        // The priming copy may be refused; the chunks that follow decide.
        static_cast<void>(WriteBuffer(drive, kWriteBufferDownload, offset, chunk.data(), kFirmwareChunk));
    }
    std::size_t position = 0;
    for (std::size_t index = 0; index < chunks; ++index) {
        fill(position);
        // Any refused chunk ends the download with that outcome. Each accepted chunk advances the
        // device offset and the image position by 16384 together.
        ScsiOutcome sent = WriteBuffer(drive, kWriteBufferDownload, offset, chunk.data(), kFirmwareChunk);
        if (!sent) {
            return sent;
        }
        offset += kFirmwareChunk;
        position += kFirmwareChunk;
    }
    // The final chunk is sent at its true length, so a short remainder is not padded on the wire.
    const std::uint32_t finalLength = rest == 0 ? kFirmwareChunk : std::uint32_t(rest);
    fill(position);
    if (savesWithLastChunk) {
        return WriteBuffer(drive, kWriteBufferDownloadAndSave, offset, chunk.data(), finalLength);
    }
    ScsiOutcome sent = WriteBuffer(drive, kWriteBufferDownload, offset, chunk.data(), finalLength);
    if (!sent) {
        return sent;
    }
    // The offset is not advanced after the final chunk, so high-base families name that chunk's
    // offset here; other families name 0.
    return WriteBuffer(drive, kWriteBufferDownloadAndSave, highBase ? offset : 0, nullptr, 0);
}

// The global qualifier reaches the Windows Sleep rather than this member, which would otherwise
// call itself.
void DriveCommandSet::Sleep(unsigned milliseconds) { ::Sleep(milliseconds); }

std::uint64_t DriveCommandSet::GetLogParameter(const std::uint8_t* pageData, std::size_t dataLength,
                                               std::uint16_t code)
{
    constexpr std::size_t kHeader = 4;
    // A null pointer or data shorter than the page header gives 0, the same value as a parameter
    // that is absent.
    if (pageData == nullptr || dataLength < kHeader) {
        return 0;
    }
    // Only the low byte of the page length counts.
    const std::size_t pageEnd = kHeader + pageData[3];
    std::size_t at = kHeader;
    // Each parameter has a 4-byte header, with the code in bytes 0 and 1 and the length in byte 3.
    // The walk stops at the page end or when another header would not fit. With pageData[3] = 12
    // and a first parameter of length 4, the walk visits offsets 4 and 12, then ends at 16.
    while (at < pageEnd && at + kHeader <= dataLength) {
        const std::uint16_t parameterCode = std::uint16_t((pageData[at] << 8) | pageData[at + 1]);
        const std::size_t length = pageData[at + 3];
        if (parameterCode == code) {
            // A found parameter with a bad length or cut-off data also gives 0, which a caller
            // cannot tell apart from a true zero value.
            if (length < 1 || length > 8 || at + kHeader + length > dataLength) {
                return 0;
            }
            std::uint64_t value = 0;
            for (std::size_t index = 0; index < length; ++index) {
                value = (value << 8) | pageData[at + kHeader + index];
            }
            return value;
        }
        at += kHeader + length;
    }
    return 0;
}
