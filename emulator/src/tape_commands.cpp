// Sequential-access commands: the medium, records, filemarks and positioning.
#include "device_state.h"

#include "platform/clock.h"

#include <algorithm>

namespace emu {
namespace {

// Reports manual intervention instead of medium-not-present when the drive is parked.
bool requireLoaded(DeviceState& s, Command& c)
{
    if (s.medium == MediumState::Loaded)
        return true;
    c.checkCondition(s.parked ? sense::kManualIntervention : sense::kMediumNotPresent);
    return false;
}

bool requireWritable(DeviceState& s, Command& c)
{
    // Write protection is tested first, so a protected read-only medium reports write protected.
    if (s.writeProtected) {
        c.checkCondition(sense::kWriteProtected);
        return false;
    }
    if (s.readOnlyMedium) {
        c.checkCondition(sense::kIncompatibleMedium);
        return false;
    }
    return true;
}

// A plain Written outcome adds no sense; notWritten becomes the information field.
void reportWriteOutcome(Tape::WriteOutcome outcome, Command& c, std::int32_t notWritten)
{
    if (outcome == Tape::WriteOutcome::WrittenPastEarlyWarning)
        c.checkCondition(sense::kEarlyWarning, {.endOfMedium = true, .information = notWritten});
    else if (outcome == Tape::WriteOutcome::VolumeFull)
        c.checkCondition(sense::kVolumeOverflow, {.endOfMedium = true, .information = notWritten});
}

}  // namespace

void handleRewind(DeviceState& s, Command& c)
{
    if (requireLoaded(s, c))
        s.tape.rewind();
}

// Variable-length records from 1 byte to the model's largest, which WRITE enforces.
void handleReadBlockLimits(DeviceState& s, Command& c)
{
    std::uint32_t largest = s.personality.maxRecordLength;
    // Byte 0 is zero, bytes 1 to 3 hold the low 24 bits of the largest length big-endian (0x10000
    // gives 01 00 00), and bytes 4 and 5 hold the smallest length, 1.
    const std::uint8_t limits[6] = {0x00, std::uint8_t(largest >> 16), std::uint8_t(largest >> 8),
                                    std::uint8_t(largest), 0x00, 0x01};
    c.sendData(limits, 6);
}

void handleWrite(DeviceState& s, Command& c)
{
    if (!requireLoaded(s, c) || !requireWritable(s, c))
        return;
    bool fixed = c.byte(1) & 0x01;
    // count is a byte count when FIXED is 0 and a block count when FIXED is 1.
    std::uint32_t count = c.bytes24(2);
    std::uint32_t blockLength = s.mode.blockLength();
    // FIXED=0 writes one record of the transfer length whatever the mode's
    // block length, as READ reads one; FIXED=1 needs a block length.
    if ((fixed && blockLength == 0) || (!fixed && count > s.personality.maxRecordLength)) {
        c.checkCondition(sense::kInvalidFieldInCdb);
        return;
    }
    // The product is taken in 64 bits because a 24-bit block count times a block length can exceed
    // 32 bits; 16 blocks of 512 give 8192.
    std::uint64_t total = fixed ? std::uint64_t(count) * blockLength : count;
    auto data = c.receiveData(total);
    // When the data cannot be received, nothing is written.
    if (!data) {
        c.checkCondition(sense::kParameterListLength);
        return;
    }
    if (!fixed) {
        // A zero-length variable write still receives its empty data but writes no record and
        // spends no time.
        if (count == 0)
            return;
        auto outcome = s.tape.writeRecord(*data);
        // A full volume logs nothing and reports the whole record as not written.
        if (outcome != Tape::WriteOutcome::VolumeFull)
            s.logs.recordTransfer(true, count);
        reportWriteOutcome(outcome, c, outcome == Tape::WriteOutcome::VolumeFull ? std::int32_t(count) : 0);
        s.spendTransferTime(count);
        return;
    }
    // Each block becomes its own record. On a full volume the earlier blocks stay written and the
    // residue counts the rest, so a failure at i = 7 of 10 reports 3.
    for (std::uint32_t i = 0; i < count; ++i) {
        auto outcome = s.tape.writeRecord(data->subspan(std::size_t(i) * blockLength, blockLength));
        if (outcome == Tape::WriteOutcome::VolumeFull) {
            reportWriteOutcome(outcome, c, std::int32_t(count - i));
            break;
        }
        s.logs.recordTransfer(true, blockLength);
        // Early warning is reported only once the last block is written, so blocks past it are
        // still accepted.
        if (outcome == Tape::WriteOutcome::WrittenPastEarlyWarning && i + 1 == count)
            reportWriteOutcome(outcome, c, 0);
    }
    // The time spent covers the whole transfer even after an early stop.
    s.spendTransferTime(total);
}

void handleRead(DeviceState& s, Command& c)
{
    if (!requireLoaded(s, c))
        return;
    bool fixed = c.byte(1) & 0x01;
    bool suppressLengthError = c.byte(1) & 0x02;
    std::uint32_t count = c.bytes24(2);
    std::uint32_t blockLength = s.mode.blockLength();
    // SILI together with FIXED is rejected, as is fixed mode without a block length.
    if ((fixed && blockLength == 0) || (fixed && suppressLengthError)) {
        c.checkCondition(sense::kInvalidFieldInCdb);
        return;
    }
    // A zero count reads nothing and does not move the tape.
    if (count == 0)
        return;
    if (!fixed) {
        auto got = s.tape.read();
        // End of data leaves the position unchanged, while a filemark is consumed. Either way the
        // whole count is reported as the residue.
        if (got.kind == Tape::ReadOutcome::EndOfData) {
            c.checkCondition(sense::kEndOfData, {.information = std::int32_t(count)});
            return;
        }
        if (got.kind == Tape::ReadOutcome::Filemark) {
            c.checkCondition(sense::kFilemarkDetected, {.filemark = true, .information = std::int32_t(count)});
            return;
        }
        const auto& record = *got.data;
        c.sendData(record, count);
        // The record's full size is logged and timed whatever the requested count.
        s.logs.recordTransfer(false, record.size());
        s.spendTransferTime(record.size());
        // The residue is the requested count minus the record size. A request for 100 against a
        // 120-byte record reports -20, and against an 80-byte record reports 20 unless SILI is
        // set.
        if (record.size() != count && !(suppressLengthError && record.size() < count))
            c.checkCondition(sense::kNoSense, {.incorrectLength = true,
                                               .information = std::int32_t(std::int64_t(count) - record.size())});
        return;
    }
    // Each block goes straight into the initiator's buffer.
    std::uint64_t sent = 0;
    // Each block must be a record of exactly the block length. Any other object ends the read, and
    // the residue counts the current block: a filemark met at i = 2 of 4 reports 2.
    for (std::uint32_t i = 0; i < count; ++i) {
        auto got = s.tape.read();
        std::int32_t left = std::int32_t(count - i);
        if (got.kind == Tape::ReadOutcome::Record && got.data->size() == blockLength) {
            c.appendData(*got.data);
            sent += blockLength;
            continue;
        }
        if (got.kind == Tape::ReadOutcome::EndOfData)
            c.checkCondition(sense::kEndOfData, {.information = left});
        else if (got.kind == Tape::ReadOutcome::Filemark)
            c.checkCondition(sense::kFilemarkDetected, {.filemark = true, .information = left});
        else
            c.checkCondition(sense::kNoSense, {.incorrectLength = true, .information = left});
        // An early stop logs the bytes already sent but spends no transfer time.
        s.logs.recordTransfer(false, sent);
        return;
    }
    s.logs.recordTransfer(false, sent);
    s.spendTransferTime(sent);
}

void handleWriteFilemarks(DeviceState& s, Command& c)
{
    if (!requireLoaded(s, c) || !requireWritable(s, c))
        return;
    // The filemark count is the 24-bit field; a count of zero still erases from the position.
    reportWriteOutcome(s.tape.writeFilemarks(c.bytes24(2)), c, 0);
}

void handleSpace(DeviceState& s, Command& c)
{
    if (!requireLoaded(s, c))
        return;
    // Shifting left then arithmetically right sign-extends 24 bits: 0xFFFFFE becomes 0xFFFFFE00,
    // then -2.
    std::int32_t count = std::int32_t(c.bytes24(2) << 8) >> 8;  // 24-bit signed
    std::int32_t left = 0;
    Tape::SpaceOutcome outcome;
    // Code 0 spaces records, 1 spaces filemarks and 3 goes to end of data; other codes are
    // rejected.
    switch (c.byte(1) & 0x07) {
    case 0: outcome = s.tape.spaceRecords(count, &left); break;
    case 1: outcome = s.tape.spaceFilemarks(count, &left); break;
    case 3: s.tape.spaceToEndOfData(); return;
    default: c.checkCondition(sense::kInvalidFieldInCdb); return;
    }
    // left is the residue from spacing; Done adds no sense.
    if (outcome == Tape::SpaceOutcome::HitFilemark)
        c.checkCondition(sense::kFilemarkDetected, {.filemark = true, .information = left});
    else if (outcome == Tape::SpaceOutcome::HitEndOfData)
        c.checkCondition(sense::kEndOfData, {.information = left});
    else if (outcome == Tape::SpaceOutcome::HitBeginning)
        c.checkCondition(sense::kBeginningOfMedium, {.endOfMedium = true, .information = left});
}

void handleErase(DeviceState& s, Command& c)
{
    if (!requireLoaded(s, c) || !requireWritable(s, c))
        return;
    // Everything from the position onward is dropped at once.
    s.tape.eraseFromPosition();
}

void handleLoadUnload(DeviceState& s, Command& c)
{
    // Byte 4 bit 0 selects load and bit 1 selects retension.
    bool load = c.byte(4) & 0x01;
    bool retension = c.byte(4) & 0x02;
    // An unload is allowed while parked as long as a medium is present; a load is not.
    if (s.medium == MediumState::Absent || (load && s.parked)) {
        c.checkCondition(s.parked ? sense::kManualIntervention : sense::kMediumNotPresent);
        return;
    }
    // Both load and unload rewind first.
    s.tape.rewind();
    if (!load) {
        s.medium = MediumState::Ejected;
        return;
    }
    // Load time applies only when the medium was not already loaded, and retension time is added
    // either way. With load 3000 ms and retension 5000 ms, an ejected medium with RETEN costs 8000
    // ms, while a loaded one without it costs 0.
    std::uint32_t busyMs = (s.medium != MediumState::Loaded ? s.personality.loadMs : 0) +
                           (retension ? s.personality.retensionMs : 0);
    s.medium = MediumState::Loaded;
    bool immediate = c.byte(1) & 0x01;
    if (immediate)  // good status at once; the drive is becoming ready meanwhile
        s.readyAtMs = std::max(s.readyAtMs, platform::clock().nowMs() + busyMs);
    else
        s.spendMs(busyMs);
}

void handleLocate(DeviceState& s, Command& c)
{
    // An address past end of data leaves the tape at end of data with that sense; a valid address
    // reports nothing.
    if (requireLoaded(s, c) && !s.tape.locate(c.bytes32(3))) {
        s.tape.spaceToEndOfData();  // the search stops at end of data
        c.checkCondition(sense::kEndOfData);
    }
}

void handleReadPosition(DeviceState& s, Command& c)
{
    if (!requireLoaded(s, c))
        return;
    // Any of bits 1 to 4 of byte 1 being set is rejected.
    if (c.byte(1) & 0x1E) {  // only the short form
        c.checkCondition(sense::kInvalidFieldInCdb);
        return;
    }
    std::vector<std::uint8_t> d(20, 0);
    std::uint64_t at = s.tape.position();
    // Bit 7 marks position 0 and bit 6 marks being past early warning.
    d[0] = std::uint8_t((at == 0 ? 0x80 : 0) | (s.tape.pastEarlyWarning() ? 0x40 : 0));
    for (int i = 0; i < 4; ++i) {
        // Bytes 4 to 7 and 8 to 11 both hold the low 32 bits of the position big-endian; 0x12345
        // gives 00 01 23 45.
        d[4 + i] = std::uint8_t(at >> (24 - 8 * i));
        d[8 + i] = std::uint8_t(at >> (24 - 8 * i));
    }
    c.sendData(d, d.size());
}

void handlePark(DeviceState& s, Command& c)
{
    // Models that cannot park reject the command as an unknown opcode.
    if (!s.personality.canPark) {
        c.checkCondition(sense::kInvalidOpcode);
        return;
    }
    bool park = c.byte(4) & 0x01;
    // The parked state changes only with no medium present, and a clear bit 0 unparks.
    if (s.medium != MediumState::Absent) {
        c.checkCondition(s.personality.mediumPresentSense);
        return;
    }
    s.parked = park;
}

}  // namespace emu
