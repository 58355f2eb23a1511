// READ BUFFER areas (EEPROM, cartridge memory, trace) and the firmware
// buffer that WRITE BUFFER fills and a save mode activates.
#include "device_state.h"

#include "platform/clock.h"

#include <algorithm>

namespace emu {
namespace {

// A READ BUFFER offset of FFFFFFh is read as offset 0, the start of the area.
constexpr std::uint32_t kWholeArea = 0xFFFFFF;
// Bytes 84 to 87 of the trace hold the reported length, least significant byte first.
constexpr std::size_t kTraceLengthField = 84;  // 32-bit, least significant byte first
// The trace held in memory never exceeds 1 MB, whatever length is reported.
constexpr std::size_t kLargestHeldTrace = 1 << 20;
// Tag that handleWriteBuffer looks for in a downloaded image, followed by the layout's image key
// and a slash.
constexpr char kImageTag[] = "FWIMG/";

// Contents that look like a dump and are the same on every run for a serial.
std::vector<std::uint8_t> areaContents(std::size_t size, const std::string& serial, std::uint8_t id,
                                       const std::string& heading)
{
    std::vector<std::uint8_t> d(size, 0);
    // The seed mixes in the area id and each byte of the serial, so EEPROM, cartridge memory and
    // trace differ, yet the same serial always gives the same bytes.
    std::uint32_t seed = 2166136261u ^ id;
    for (char ch : serial)
        seed = (seed ^ std::uint8_t(ch)) * 16777619u;
    for (auto& b : d) {
        // Each byte is bits 16 to 23 of the generator after one step.
        seed = seed * 1103515245u + 12345u;
        b = std::uint8_t(seed >> 16);
    }
    std::string head = heading + " " + serial;
    // The heading and serial overwrite the start of the area, cut short when the area is smaller
    // than they are.
    std::copy_n(head.begin(), std::min(head.size(), d.size()), d.begin());
    return d;
}

// READ BUFFER and WRITE BUFFER mode values, taken from the low five bits of CDB byte 1.
enum : std::uint8_t {
    kModeData = 0x02,
    kModeDescriptor = 0x03,
    kModeDownload = 0x04,
    kModeDownloadAndSave = 0x05,
    kModeDownloadWithOffsets = 0x06,
    kModeDownloadWithOffsetsAndSave = 0x07,
};

}  // namespace

// Nothing is built here; make runs on the first find, so a device whose areas are never read never
// fills them.
DataAreas::DataAreas(const Personality& p, const std::string& serial, std::optional<std::uint32_t> traceLength)
    : personality_(p), serial_(serial), traceLength_(traceLength)
{
}

// An area whose size is zero in the personality stays empty, and find then reports it absent.
void DataAreas::make()
{
    made_ = true;
    const Personality& p = personality_;
    if (p.eepromSize)
        eeprom_ = areaContents(p.eepromSize, serial_, kEeprom, "EEPROM");
    if (p.cartridgeMemorySize)
        cartridgeMemory_ = areaContents(p.cartridgeMemorySize, serial_, kCartridgeMemory, "CM");
    if (p.traceSize) {
        // A reported length beyond what is held lets tests show a drive that
        // claims more trace than can be read.
        const std::uint32_t reported = traceLength_.value_or(p.traceSize);
        // The held trace is at least 88 bytes, so the length field fits, and at most 1 MB: a
        // reported 3 MB is held as 1 MB, while a reported 10 is held as 88.
        const std::size_t held = std::clamp<std::size_t>(reported, kTraceLengthField + 4, kLargestHeldTrace);
        trace_ = areaContents(held, serial_, kTrace, "TRACE");
        // The field stores the reported length, not the held one, so it can claim more than a read
        // returns.
        for (std::size_t i = 0; i < 4; ++i)
            trace_[kTraceLengthField + i] = std::uint8_t(reported >> (8 * i));
    }
}

const std::vector<std::uint8_t>* DataAreas::find(std::uint8_t mode, std::uint8_t id)
{
    if (!made_)
        make();
    const std::vector<std::uint8_t>* area = nullptr;
    // Mode 01h reaches the EEPROM and cartridge memory, mode 04h the trace; any other mode and id
    // pair finds nothing.
    if (mode == 0x01 && id == kEeprom)
        area = &eeprom_;
    else if (mode == 0x01 && id == kCartridgeMemory)
        area = &cartridgeMemory_;
    else if (mode == 0x04 && id == kTrace)
        area = &trace_;
    // An empty area counts as missing, so handleReadBuffer answers it with an invalid field.
    return area && !area->empty() ? area : nullptr;
}

bool FirmwareBuffer::store(std::uint32_t address, std::span<const std::uint8_t> data)
{
    std::uint64_t position = 0;
    switch (layout_.addressing) {
    case Addressing::Linear: {
        // Byte 2 of the address is the buffer id, so only the low 24 bits of the address and of
        // the base count. With base 010000h, address 00012000h gives position 2000h.
        std::uint32_t offset = address & 0xFFFFFF, base = layout_.base & 0xFFFFFF;
        if (offset < base)
            return false;
        position = offset - base;
        break;
    }
    case Addressing::SegmentOffset: {
        if (address < layout_.base)
            return false;
        // The distance from the base is split into a 16-bit segment, worth 16 bytes each, and an
        // offset: 00010020h gives 1 × 16 + 20h = 48.
        std::uint32_t a = address - layout_.base;
        position = std::uint64_t(a >> 16) * 16 + (a & 0xFFFF);
        break;
    }
    // Append ignores the address and places the data right after the furthest byte written so far.
    case Addressing::Append: position = extent_; break;
    }
    // The check uses a 64-bit position, so a write past the capacity is refused before the buffer
    // grows and cannot wrap.
    if (position + data.size() > layout_.capacity)
        return false;
    std::size_t end = std::size_t(position + data.size());
    if (end > bytes_.size()) {
        bytes_.resize(end, 0);
        // filled_ marks which bytes a transfer has written, so gaps can be found when the image is
        // checked.
        filled_.resize(end, false);
    }
    std::copy(data.begin(), data.end(), bytes_.begin() + std::ptrdiff_t(position));
    std::fill(filled_.begin() + std::ptrdiff_t(position), filled_.begin() + std::ptrdiff_t(end), true);
    // extent_ is the end of the furthest write; a later write lower down does not shrink it.
    extent_ = std::max(extent_, end);
    return true;
}

std::optional<std::string> FirmwareBuffer::validImageRevision() const
{
    // An empty buffer, or any unwritten byte below the extent, is not an image.
    if (extent_ == 0 || std::find(filled_.begin(), filled_.begin() + std::ptrdiff_t(extent_), false) !=
                            filled_.begin() + std::ptrdiff_t(extent_))
        return std::nullopt;
    std::string tag = kImageTag + layout_.imageKey + "/";
    // Only the first tag within the extent is used.
    auto at = std::search(bytes_.begin(), bytes_.begin() + std::ptrdiff_t(extent_), tag.begin(), tag.end());
    if (at == bytes_.begin() + std::ptrdiff_t(extent_))
        return std::nullopt;
    std::size_t start = std::size_t(at - bytes_.begin()) + tag.size();
    // The revision is exactly four bytes followed by a slash, so ".../AB12/" gives "AB12".
    if (start + 5 > extent_ || bytes_[start + 4] != '/')
        return std::nullopt;
    std::string revision(bytes_.begin() + std::ptrdiff_t(start), bytes_.begin() + std::ptrdiff_t(start + 4));
    // Only printable characters other than space are accepted.
    if (!std::all_of(revision.begin(), revision.end(), [](char ch) { return ch > 0x20 && ch < 0x7F; }))
        return std::nullopt;
    return revision;
}

void FirmwareBuffer::clear()
{
    bytes_.clear();
    filled_.clear();
    extent_ = 0;
}

void handleReadBuffer(DeviceState& s, Command& c)
{
    // Mode is in byte 1, buffer id in byte 2, the offset in bytes 3 to 5 and the allocation length
    // in bytes 6 to 8.
    std::uint8_t mode = c.byte(1) & 0x1F;
    std::uint8_t id = c.byte(2);
    std::uint32_t offset = c.bytes24(3);
    std::uint32_t allocation = c.bytes24(6);
    // The descriptor is four bytes whatever the id: a zero byte, then the firmware capacity as a
    // 24-bit big-endian value.
    if (mode == kModeDescriptor) {
        std::uint32_t capacity = s.personality.firmware.capacity;
        const std::uint8_t d[4] = {0x00, std::uint8_t(capacity >> 16), std::uint8_t(capacity >> 8),
                                   std::uint8_t(capacity)};
        c.sendData(d, allocation);
        return;
    }
    const auto* area = s.areas.find(mode, id);
    if (!area) {
        c.checkCondition(sense::kInvalidFieldInCdb);
        return;
    }
    // Checked after find, so an unknown id reports an invalid field before a missing cartridge is
    // reported.
    if (id == DataAreas::kCartridgeMemory && mode == 0x01 && s.medium != MediumState::Loaded) {
        c.checkCondition(sense::kMediumNotPresent);
        return;
    }
    if (offset == kWholeArea)
        offset = 0;
    // An offset equal to the size is allowed and sends nothing.
    if (offset > area->size()) {
        c.checkCondition(sense::kInvalidFieldInCdb);
        return;
    }
    auto rest = std::span<const std::uint8_t>(*area).subspan(offset);
    c.sendData(rest, allocation);
    // Time is charged for the bytes asked for, the smaller of what remains and the allocation.
    s.spendTransferTime(std::min<std::size_t>(rest.size(), allocation));
}

void handleWriteBuffer(DeviceState& s, Command& c)
{
    std::uint8_t mode = c.byte(1) & 0x1F;
    // The address spans bytes 2 to 5, so byte 2 is both the buffer id and the top of the address;
    // the length is in bytes 6 to 8.
    std::uint32_t address = c.bytes32(2);
    std::uint32_t length = c.bytes24(6);
    const FirmwareLayout& layout = s.personality.firmware;
    bool knownMode = mode == kModeData || mode == kModeDownload || mode == kModeDownloadAndSave ||
                     mode == kModeDownloadWithOffsets || mode == kModeDownloadWithOffsetsAndSave;
    // Under SegmentOffset all four address bytes are address, so the buffer id is not checked.
    bool knownBuffer = layout.addressing == Addressing::SegmentOffset || c.byte(2) == layout.bufferId;
    if (!knownMode || !knownBuffer) {
        c.checkCondition(sense::kInvalidFieldInCdb);
        return;
    }
    auto data = c.receiveData(length);
    if (!data) {
        c.checkCondition(sense::kParameterListLength);
        return;
    }
    // Transfer time is spent before storing, so a store that fails still costs it.
    s.spendTransferTime(length);
    // A zero length stores nothing and cannot fail here.
    if (length && !s.firmware.store(address, *data)) {
        c.checkCondition(sense::kInvalidFieldInCdb);
        return;
    }
    std::uint64_t now = platform::clock().nowMs();
    // Modes 02h, 04h and 06h only collect data in the buffer.
    if (mode != kModeDownloadAndSave && mode != kModeDownloadWithOffsetsAndSave)
        return;
    // An empty save command ends the download; otherwise more may follow
    // where the model collects saved transfers.
    bool moreMayFollow = length != 0 && (mode == kModeDownloadWithOffsetsAndSave || layout.saveWhenTransfersEnd);
    if (moreMayFollow) {
        // Records when the latest saved transfer arrived, and leaves the image unchecked for now.
        s.pendingCommitMs = now;
        return;
    }
    auto next = s.firmware.validImageRevision();
    if (!next) {
        // A bad image is dropped together with any pending commit, so the next download starts
        // from an empty buffer.
        s.firmware.clear();
        s.pendingCommitMs.reset();
        c.checkCondition(sense::kInvalidFieldInParameters);
        return;
    }
    // A failed activation reports a hardware error (04/44/00).
    if (!s.activateFirmware(*next, now))
        c.checkCondition(sense::kInternalTargetFailure);
}

}  // namespace emu
