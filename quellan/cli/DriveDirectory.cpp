/*
 * Builds the numbered drive list quellan-cli shows and turns a user's way of naming a drive into
 * one of those numbers. ReadDriveDirectory walks the DeviceList, slots in class devices that could
 * not be opened at the positions the walk reports, attaches the host's node and H:C:T:L names from
 * the platform topology, and records every topology unit no drive claims as unlisted. ChooseDrive
 * and ChooseRunDrive match --device, -getByIndex:, -sn: and -id: against that list through
 * NamesDrive and DrivesAtAddress, and OneOf turns the matches into one number or a refusal that
 * lists CandidateLines. A drive's number is its position in directory.drives.
 */
#include "cli/DriveDirectory.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <strings.h>

#include "app/CommandParser.h"
#include "devices/DeviceList.h"
#include "devices/TapeDevice.h"
#include "discovery/DeviceIdentification.h"
#include "discovery/PassThroughDeviceList.h"
#include "platform/hosts.h"

namespace {

// The length of standard inquiry data; IdentityOf reads bytes 8 up to it, the vendor, product and
// revision fields.
constexpr std::size_t kStandardInquiry = 36;

bool SameText(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

bool IsClassDeviceName(const std::string& name)
{
    // Case-insensitive prefix test; substr on a shorter name yields the whole name, so "TAP" fails
    // while "Tape0" and "changer1" match.
    return SameText(name.substr(0, 4), "TAPE") || SameText(name.substr(0, 7), "CHANGER");
}

bool AllDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// The host's entry for a class device (by name) or for a unit found on a port (by address).
const platform::UnitEntry* UnitOf(const platform::Topology& topology, const std::string& className,
                                  const TapeDevice* device)
{
    // With a class name the unit is matched by name alone; otherwise all four address parts must
    // equal the device's, and a null device matches nothing. The first match is returned.
    for (const platform::UnitEntry& unit : topology.units) {
        if (!className.empty()
                ? SameText(unit.deviceName, className)
                : device != nullptr && unit.address.port == device->Port() && unit.address.bus == device->Bus() &&
                      unit.address.target == device->Target() && unit.address.lun == device->Lun()) {
            return &unit;
        }
    }
    return nullptr;
}

void TakeHostNames(ListedDrive& drive, const platform::UnitEntry* unit)
{
    // Without a unit, nodes and linuxAddress stay empty.
    if (unit != nullptr) {
        drive.nodes = unit->linuxNodes;
        drive.linuxAddress = unit->linuxAddress;
    }
}

std::string Trimmed(std::string text)
{
    const auto blank = [](unsigned char ch) { return std::isspace(ch) != 0; };
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
    text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
    return text;
}

std::string IdentityOf(const std::vector<std::uint8_t>& inquiry)
{
    std::string text;
    for (std::size_t at = 8; at < std::min(inquiry.size(), kStandardInquiry); ++at) {
        const char ch = static_cast<char>(inquiry[at]);
        const char shown = std::isprint(static_cast<unsigned char>(ch)) ? ch : ' ';
        // Non-printable bytes become spaces, leading spaces are dropped and runs of spaces
        // collapse to one, so "VEND    PROD" becomes "VEND PROD"; inquiry data of 8 bytes or fewer
        // gives an empty identity.
        if (shown != ' ' || (!text.empty() && text.back() != ' ')) {
            text += shown;
        }
    }
    return Trimmed(text);
}

// The serial as list shows it; empty for the families whose header has none.
std::string SerialOf(const ListedDrive& drive)
{
    // Unopened drives have no device and so no serial; for an opened drive the serial is shown
    // only when Describe produced a serial line.
    return drive.device == nullptr || drive.serialLine.empty() ? std::string() : Trimmed(drive.device->Serial().CStr());
}

bool IsListed(const DriveDirectory& directory, const platform::UnitEntry& unit)
{
    const platform::Topology& topology = *platform::topology();
    // A unit counts as listed when some drive resolves to the very same entry of topology.units,
    // compared by address.
    return std::any_of(directory.drives.begin(), directory.drives.end(), [&](const ListedDrive& drive) {
        return UnitOf(topology, drive.className, drive.device) == &unit;
    });
}

// "[3:0:2:0]" as lsscsi prints it, or without the brackets.
std::string LinuxAddressSpelling(const std::string& value)
{
    std::string text = value;
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
        text = text.substr(1, text.size() - 2);
    }
    int colons = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == ':') {
            // Refuses a leading ':', an empty field and a fourth colon. Example: "[3:0:2:0]" gives
            // "3:0:2:0"; "3:0:2" (two colons), "3::2:0" and "3:0:2:0:" give empty.
            if (at == 0 || text[at - 1] == ':' || ++colons > 3) {
                return {};
            }
        } else if (text[at] < '0' || text[at] > '9') {
            return {};
        }
    }
    return colons == 3 && text.back() != ':' ? text : std::string();
}

// The path with its symbolic links followed, also when the last target is
// missing (a by-id link of a node this machine does not have).
std::string Resolved(const std::string& path)
{
    namespace fs = std::filesystem;
    constexpr int kMaxLinks = 40;
    std::error_code error;
    fs::path at = path;
    // The cap of 40 hops ends a link loop; an error from is_symlink also ends the walk, since it
    // then returns false.
    for (int hop = 0; hop < kMaxLinks && fs::is_symlink(at, error); ++hop) {
        const fs::path target = fs::read_symlink(at, error);
        if (error) {
            break;
        }
        // A relative target is taken from the link's own directory.
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    // weakly_canonical resolves the existing front of the path and keeps the missing rest; when it
    // fails, the path reached by the link walk is used. lexically_normal removes "." and "..".
    const fs::path canonical = fs::weakly_canonical(at, error);
    return (error ? at : canonical).lexically_normal().string();
}

bool NamesNode(const ListedDrive& drive, const std::string& value)
{
    const std::string resolved = Resolved(value);
    // A link and the node it leads to name the same drive: a node matches when it is spelled as
    // given or resolves to the same path.
    return std::any_of(drive.nodes.begin(), drive.nodes.end(),
                       [&](const std::string& node) { return node == value || Resolved(node) == resolved; });
}

bool NamesDrive(const ListedDrive& drive, const std::string& value)
{
    // Tests in order: number, node path, H:C:T:L, then serial or class name. The size limit keeps
    // stoi within int range. An all-digit value that is not this drive's number still falls
    // through to the serial test, so "0" can match drive 0 and also a drive whose serial is "0",
    // and OneOf then refuses it. value.front() needs a non-empty value, which DrivesNamedBy
    // ensures.
    if (AllDigits(value) && value.size() < 10 && std::stoi(value) == drive.number) {
        return true;
    }
    if (value.front() == '/') {
        return NamesNode(drive, value);
    }
    const std::string address = LinuxAddressSpelling(value);
    if (!address.empty()) {
        return address == drive.linuxAddress;
    }
    const std::string serial = SerialOf(drive);
    return (!serial.empty() && serial == value) || (!drive.className.empty() && SameText(drive.className, value));
}

std::vector<int> DrivesNamedBy(const DriveDirectory& directory, const std::string& value)
{
    std::vector<int> numbers;
    for (const ListedDrive& drive : directory.drives) {
        // An empty value names no drive, so OneOf refuses it.
        if (!value.empty() && NamesDrive(drive, value)) {
            numbers.push_back(drive.number);
        }
    }
    return numbers;
}

DriveChoice Refused(const std::string& why)
{
    DriveChoice choice;
    choice.error = why;
    return choice;
}

// One drive named by what, or the refusal naming what.
DriveChoice OneOf(const DriveDirectory& directory, const std::vector<int>& numbers, const std::string& what)
{
    // Both zero matches and several matches are refused, and the message lists every drive.
    if (numbers.size() == 1) {
        DriveChoice choice;
        choice.number = numbers.front();
        return choice;
    }
    return Refused(what + (numbers.empty() ? " names no drive" : " names more than one drive") +
                   "; the drives found:\n" + CandidateLines(directory));
}

// -id:P[:B[:T[:L]]] compared with the address the list shows.
std::vector<int> DrivesAtAddress(const DriveDirectory& directory, const std::int32_t (&fields)[4])
{
    std::vector<int> numbers;
    for (const ListedDrive& drive : directory.drives) {
        const TapeDevice* device = drive.device;
        // Unopened entries and USB-attached drives have no port address to compare and are
        // skipped.
        if (device == nullptr || device->Target() == TapeDevice::USB_TARGET) {
            continue;
        }
        const std::int32_t address[4] = {device->Port(), device->Bus(), device->Target(), device->Lun()};
        bool same = true;
        for (int at = 0; at < 4; ++at) {
            // A negative field was not given and matches any value, so "-id:1" matches every drive
            // on port 1.
            same = same && (fields[at] < 0 || fields[at] == address[at]);
        }
        if (same) {
            numbers.push_back(drive.number);
        }
    }
    return numbers;
}

std::string IdSpelling(const std::int32_t (&fields)[4])
{
    std::string text = "-id:";
    // Stops at the first field not given, e.g. {2, 0, -1, -1} gives "-id:2:0".
    for (int at = 0; at < 4 && fields[at] >= 0; ++at) {
        text += (at > 0 ? ":" : "") + std::to_string(fields[at]);
    }
    return text;
}

// Pairs the option as the user wrote it with its result, so a conflict message can name both.
struct NamedChoice {
    std::string what;
    DriveChoice choice;
};

}  // namespace

DriveDirectory ReadDriveDirectory(const DeviceList& devices, int platform)
{
    DriveDirectory directory;
    const platform::Topology& topology = *platform::topology();
    std::vector<PassThroughDeviceList::UnopenedDevice> unopened;
    // Only a PassThroughDeviceList reports class devices it could not open; any other list adds
    // none.
    if (const auto* walk = dynamic_cast<const PassThroughDeviceList*>(&devices)) {
        unopened = walk->UnopenedClassDevices();
    }
    // Unopened devices at a position go before the opened device at that index, and the call after
    // the loop with Count() places those after the last one; numbering follows this order, so a
    // busy drive keeps its place.
    auto addUnopened = [&](int position) {
        for (const PassThroughDeviceList::UnopenedDevice& closed : unopened) {
            if (closed.position == position) {
                ListedDrive drive;
                drive.number = int(directory.drives.size());
                drive.className = closed.name;
                drive.inUse = closed.inUse;
                TakeHostNames(drive, UnitOf(topology, drive.className, nullptr));
                directory.drives.push_back(drive);
            }
        }
    };
    for (int index = 0; index < devices.Count(); ++index) {
        addUnopened(index);
        ListedDrive drive;
        // The number is the current size, so numbers run 0, 1, 2… in list order with no gaps.
        drive.number = int(directory.drives.size());
        drive.listIndex = index;
        drive.device = devices.Get(index);
        const std::string name = drive.device->Name().CStr();
        // Only names starting TAPE or CHANGER count as class names; other devices get an empty
        // class name and are matched to a unit by address.
        drive.className = IsClassDeviceName(name) ? name : std::string();
        TextBuffer connection;
        TextBuffer identity;
        TextBuffer serial;
        drive.device->Describe(platform, connection, identity, serial);
        drive.connection = connection.CStr();
        drive.identity = identity.CStr();
        drive.serialLine = serial.CStr();
        TakeHostNames(drive, UnitOf(topology, drive.className, drive.device));
        directory.drives.push_back(drive);
    }
    addUnopened(devices.Count());
    // Every topology unit no drive claims is reported; when UnsupportedReason finds nothing
    // against its inquiry data, the default reason is used.
    for (const platform::UnitEntry& unit : topology.units) {
        if (IsListed(directory, unit)) {
            continue;
        }
        const std::vector<std::uint8_t> inquiry = unit.unit->bootInquiry();
        const char* reason = discovery::UnsupportedReason(inquiry.data(), inquiry.size());
        directory.unlisted.push_back({unit.address, IdentityOf(inquiry),
                                      reason != nullptr ? reason : "not reached by the device walk",
                                      unit.linuxAddress});
    }
    return directory;
}

DriveChoice ChooseDrive(const DriveDirectory& directory, const std::string& value)
{
    return OneOf(directory, DrivesNamedBy(directory, value), "--device " + value);
}

DriveChoice ChooseRunDrive(const DriveDirectory& directory, const std::string& device, const std::string& command)
{
    CommandTokens tokens;
    ParsedCommand parsed;
    PersistentFlags flags;
    const bool valid = ParseCommandText(command.c_str(), tokens, parsed, flags);
    std::vector<NamedChoice> named;
    // --device takes the place of -getByIndex:; the index is matched by the same rules as a
    // --device value.
    if (!device.empty()) {
        named.push_back({"--device " + device, ChooseDrive(directory, device)});
    } else if (valid && parsed.deviceIndex >= 0) {
        const std::string what = "-getByIndex:" + std::to_string(parsed.deviceIndex);
        named.push_back({what, OneOf(directory, DrivesNamedBy(directory, std::to_string(parsed.deviceIndex)), what)});
    }
    // -sn: is compared with the serial as list shows it and is checked alongside --device or
    // -getByIndex:.
    if (valid && parsed.serialText[0] != '\0') {
        std::vector<int> numbers;
        for (const ListedDrive& drive : directory.drives) {
            if (!SerialOf(drive).empty() && SerialOf(drive) == parsed.serialText) {
                numbers.push_back(drive.number);
            }
        }
        const std::string what = std::string("-sn:") + parsed.serialText;
        named.push_back({what, OneOf(directory, numbers, what)});
    }
    if (valid && parsed.deviceId[0] >= 0) {
        const std::string what = IdSpelling(parsed.deviceId);
        named.push_back({what, OneOf(directory, DrivesAtAddress(directory, parsed.deviceId), what)});
    }
    // The first refusal wins; otherwise every choice must name the same drive as the first.
    // Example: --device 1 with a -sn: of drive 2 is refused, naming both.
    for (const NamedChoice& one : named) {
        if (one.choice.number < 0) {
            return one.choice;
        }
        if (one.choice.number != named.front().choice.number) {
            return Refused(named.front().what + " names device " + std::to_string(named.front().choice.number) +
                           " but " + one.what + " names device " + std::to_string(one.choice.number) +
                           "; the drives found:\n" + CandidateLines(directory));
        }
    }
    if (!named.empty()) {
        return named.front().choice;
    }
    // With nothing named, drive 0 is chosen, also when the directory holds no drive.
    DriveChoice first;
    first.number = 0;
    return first;
}

std::string DescribeDrive(const ListedDrive& drive)
{
    std::string text = "device " + std::to_string(drive.number) + ": ";
    // An unopened drive shows its class name and why it was not opened; an opened one shows
    // identity, serial where shown and connection. Nodes and the bracketed address follow in both
    // cases.
    if (drive.device == nullptr) {
        text += drive.className + (drive.inUse ? " (in use by another program)" : " (cannot be opened)");
    } else {
        text += drive.identity;
        if (!SerialOf(drive).empty()) {
            text += ", Serial# " + SerialOf(drive);
        }
        text += ", " + drive.connection;
    }
    for (const std::string& node : drive.nodes) {
        text += ", " + node;
    }
    if (!drive.linuxAddress.empty()) {
        text += ", [" + drive.linuxAddress + "]";
    }
    return text;
}

std::string CandidateLines(const DriveDirectory& directory)
{
    std::string lines;
    for (const ListedDrive& drive : directory.drives) {
        // Each line is indented two spaces and ends with a line break; no drives give an empty
        // string.
        lines += "  " + DescribeDrive(drive) + "\n";
    }
    return lines;
}
