// Mode pages: current values, the bits a MODE SELECT may change, and the
// header fields (medium type, write protection, speed, block descriptor).
#include "device_state.h"

#include <algorithm>

namespace emu {
namespace {

constexpr std::uint8_t kAllPages = 0x3F;
constexpr std::uint8_t kDataCompressionPage = 0x0F;
constexpr std::uint8_t kLoadPage = 0x0A;
constexpr std::size_t kLoadModeByte = 5;
constexpr std::uint8_t kLoadModeBits = 0x07;
constexpr std::uint8_t kDriveSettingsPage = 0x21;
constexpr std::size_t kCompressionControlByte = 7;

// The page with that code, const when the list is.
template <typename Pages>
auto findPage(Pages& pages, std::uint8_t code) -> decltype(&pages.front())
{
    // Pages are matched on the low six bits of byte 0, so the top bits of the stored code byte do
    // not matter. Pages with no bytes are skipped.
    for (auto& p : pages)
        if (!p.current.empty() && (p.current[0] & 0x3F) == code)
            return &p;
    return nullptr;
}

}  // namespace

// Starts from a copy of the model's pages, so each device changes only its own. It then applies
// the configured load mode, compression control and compression switch, each only when both the
// setting and its page exist. A load mode of 1 on a byte 5 of 00h gives 01h; bits 3-7 of that byte
// are kept.
ModeParameters::ModeParameters(const Personality& personality, const DeviceConfig& config)
    : personality_(personality),
      pages_(personality.modePages),
      blockLength_(config.blockLength.value_or(personality.blockLength)),
      density_(personality.densityCode),
      speed_(config.speed.value_or(personality.speed))
{
    if (auto* load = findPage(pages_, kLoadPage); load && config.loadMode)
        load->current[kLoadModeByte] =
            std::uint8_t((load->current[kLoadModeByte] & ~kLoadModeBits) | (*config.loadMode & kLoadModeBits));
    if (auto* settings = findPage(pages_, kDriveSettingsPage); settings && config.compressionControl)
        settings->current[kCompressionControlByte] = *config.compressionControl;
    if (config.compression) {
        if (auto* page = findPage(pages_, kDataCompressionPage); page && page->current.size() > 2)
            page->current[2] = std::uint8_t((page->current[2] & 0x7F) | (*config.compression ? 0x80 : 0));
    }
}

// Speed is reported only for models that list speeds, and the other two settings only when their
// pages exist. Values are decimal text, so a load mode of 1 gives ("load-mode", "1").
SavedSettings ModeParameters::saved() const
{
    SavedSettings out;
    if (!personality_.speeds.empty())
        out.emplace_back("speed", std::to_string(speed_));
    if (const auto* settings = findPage(pages_, kDriveSettingsPage))
        out.emplace_back("compression-control", std::to_string(settings->current[kCompressionControlByte]));
    if (const auto* load = findPage(pages_, kLoadPage))
        out.emplace_back("load-mode", std::to_string(load->current[kLoadModeByte] & kLoadModeBits));
    return out;
}

// This is bit 7 of byte 2 of the compression page, and false for a model without that page.
bool ModeParameters::compression() const
{
    for (const auto& p : pages_)
        if ((p.current[0] & 0x3F) == kDataCompressionPage && p.current.size() > 2)
            return p.current[2] & 0x80;
    return false;
}

std::optional<std::vector<std::uint8_t>> ModeParameters::sense(std::uint8_t page, std::uint8_t control,
                                                               bool blockDescriptor, const Header& header) const
{
    // Any page control other than 1 returns current values.
    bool changeable = control == 1;
    std::vector<std::uint8_t> d(4, 0);
    // Byte 2 holds write protection in bit 7, bit 4 always set, and the speed in the low four
    // bits. As a changeable mask, only the speed nibble is shown, and only when the model has
    // speeds to choose from.
    if (!changeable) {
        d[1] = header.mediumType;
        d[2] = std::uint8_t((header.writeProtected ? 0x80 : 0) | 0x10 | (speed_ & 0x0F));
    } else if (!personality_.speeds.empty()) {
        d[2] = 0x0F;
    }
    // The 8-byte block descriptor is the density, a zero block count, then the block length in
    // bytes 5-7. As a mask, it allows any block length and no density change.
    if (blockDescriptor) {
        d[3] = 8;
        std::uint32_t length = changeable ? 0xFFFFFF : blockLength_;
        d.insert(d.end(), {changeable ? std::uint8_t(0) : density_, 0, 0, 0, 0,
                           std::uint8_t(length >> 16), std::uint8_t(length >> 8), std::uint8_t(length)});
    }
    // Page 00h is satisfied by the header and descriptor alone.
    bool found = page == 0x00;
    for (const auto& p : pages_) {
        if (page != kAllPages && (p.current[0] & 0x3F) != page)
            continue;
        const auto& bytes = changeable ? p.changeable : p.current;
        d.insert(d.end(), bytes.begin(), bytes.end());
        // The mask's first two bytes are replaced by the real page code and length, so the
        // changeable view still identifies each page.
        d[d.size() - bytes.size()] = p.current[0];
        d[d.size() - bytes.size() + 1] = p.current[1];
        found = true;
    }
    if (!found && page != kAllPages)
        return std::nullopt;
    // The mode data length excludes its own byte. With no descriptor and one 16-byte page, 20
    // bytes go out and byte 0 is 19.
    d[0] = std::uint8_t(d.size() - 1);
    return d;
}

std::optional<SenseCode> ModeParameters::select(std::span<const std::uint8_t> data)
{
    // An empty parameter list is accepted without any change.
    if (data.empty())
        return std::nullopt;
    if (data.size() < 4)
        return sense::kParameterListLength;
    // The header's speed nibble must equal the current speed or be one the model lists. A model
    // with no speeds therefore accepts only its current value.
    std::uint8_t newSpeed = data[2] & 0x0F;
    if (newSpeed != speed_ && std::find(personality_.speeds.begin(), personality_.speeds.end(), newSpeed) ==
                                  personality_.speeds.end())
        return sense::kInvalidFieldInParameters;
    std::size_t at = 4;
    std::uint32_t newBlockLength = blockLength_;
    std::uint8_t newDensity = density_;
    // The block descriptor length must be 0 or 8. The block length comes from bytes 9-11 and must
    // not exceed the model's maximum record length.
    if (data[3] != 0) {
        if (data[3] != 8 || data.size() < 12)
            return sense::kInvalidFieldInParameters;
        newBlockLength = (data[9] << 16) | (data[10] << 8) | data[11];
        if (newBlockLength > personality_.maxRecordLength)
            return sense::kInvalidFieldInParameters;
        // Density 0 keeps the current format; another must be one the model writes.
        const auto& others = personality_.otherDensities;
        if (data[4] != 0 && data[4] != personality_.densityCode &&
            std::find(others.begin(), others.end(), data[4]) == others.end())
            return sense::kInvalidFieldInParameters;
        if (data[4] != 0)
            newDensity = data[4];
        at = 12;
    }
    // Check every page before changing any, so a refused list leaves all as it was.
    std::vector<std::pair<ModePage*, std::span<const std::uint8_t>>> changes;
    // Each page is its 2-byte header plus the length given in its second byte, and must be exactly
    // as long as the stored page.
    while (at < data.size()) {
        if (data.size() - at < 2)
            return sense::kParameterListLength;
        std::size_t length = std::size_t(data[at + 1]) + 2;
        if (data.size() - at < length)
            return sense::kParameterListLength;
        ModePage* page = findPage(pages_, data[at] & 0x3F);
        if (!page || page->current.size() != length)
            return sense::kInvalidFieldInParameters;
        auto bytes = data.subspan(at, length);
        // A bit may differ from its current value only where the mask allows it. With compression
        // byte 2 at 40h and mask 80h, sending C0h is accepted, while sending 00h clears a fixed
        // bit and is refused. Bytes 0-1 are not compared.
        for (std::size_t i = 2; i < length; ++i)
            if ((bytes[i] ^ page->current[i]) & ~page->changeable[i])
                return sense::kInvalidFieldInParameters;
        changes.emplace_back(page, bytes);
        at += length;
    }
    // Header values are committed only after every page has passed its checks.
    for (auto& [page, bytes] : changes)
        std::copy(bytes.begin() + 2, bytes.end(), page->current.begin() + 2);
    speed_ = newSpeed;
    blockLength_ = newBlockLength;
    density_ = newDensity;
    return std::nullopt;
}

void handleModeSense(DeviceState& s, Command& c)
{
    // DBD in byte 1 bit 3 drops the block descriptor. Byte 2 holds the page control in its top two
    // bits and the page code in the rest.
    bool blockDescriptor = !(c.byte(1) & 0x08);
    std::uint8_t page = c.byte(2) & 0x3F;
    std::uint8_t control = c.byte(2) >> 6;
    ModeParameters::Header header;
    // A cartridge in the drive tells its type and protection even before it is loaded.
    bool cartridge = s.medium != MediumState::Absent;
    if (cartridge) {
        // Read-only and writable cartridges report the model's two medium type codes. With no
        // cartridge, both header fields stay zero.
        header.mediumType = s.readOnlyMedium ? s.personality.mediumTypeReadOnly : s.personality.mediumType;
        header.writeProtected = s.writeProtected;
    }
    auto data = s.mode.sense(page, control, blockDescriptor, header);
    if (!data) {
        c.checkCondition(sense::kInvalidFieldInCdb);
        return;
    }
    // The medium pages report what is in the drive.
    std::size_t pageStart = 4 + std::size_t((*data)[3]);
    if (page == 0x2A && control != 1 && data->size() > pageStart + 4 && s.readOnlyMedium && cartridge)
        (*data)[pageStart + 4] |= 0x01;
    c.sendData(*data, c.byte(4));
}

void handleModeSelect(DeviceState& s, Command& c)
{
    // The parameter list length is byte 4 of the command.
    auto data = c.receiveData(c.byte(4));
    if (!data) {
        c.checkCondition(sense::kParameterListLength);
        return;
    }
    // Tried on a copy first: settings that cannot be saved are not taken.
    ModeParameters selected = s.mode;
    if (auto refused = selected.select(*data)) {
        c.checkCondition(*refused);
        return;
    }
    // Only settings whose key or value differs from the current ones go to saveListener. With no
    // listener, or nothing changed, the change is taken without saving.
    const SavedSettings before = s.mode.saved();
    SavedSettings changed;
    for (const auto& setting : selected.saved())
        if (std::find(before.begin(), before.end(), setting) == before.end())
            changed.push_back(setting);
    // When the save is refused, the device's own parameters stay untouched.
    if (!changed.empty() && s.saveListener && !s.saveListener(changed)) {
        c.checkCondition(sense::kInternalTargetFailure);
        return;
    }
    // The copy just accepted the same data on the same state, so this call returns no refusal.
    static_cast<void>(s.mode.select(*data));
}

}  // namespace emu
