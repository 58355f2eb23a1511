/*
 * Builds the three --json documents (list, run and health) as nlohmann ordered_json values, so
 * keys appear in the order they are inserted. Each public function gathers its records into a
 * single object and passes it to Dump, which returns indented text. DriveJson describes one listed
 * drive and is shared by all three documents. Missing or unknown values become JSON null instead
 * of empty strings or false.
 */
#include "cli/JsonReports.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "devices/DeviceCaption.h"
#include "devices/TapeDevice.h"
#include "family/FamilyTraits.h"

namespace {

using Json = nlohmann::ordered_json;

// The identity text is split here: the first eight characters are the vendor and the rest are the
// product.
constexpr std::size_t kVendorLength = 8;

// Strips leading and trailing whitespace by erasing up to the first non-blank character from each
// end. An all-blank text becomes empty.
std::string Trimmed(std::string text)
{
    // The cast to unsigned char keeps std::isspace defined for bytes above 127.
    const auto blank = [](unsigned char ch) { return std::isspace(ch) != 0; };
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
    text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
    return text;
}

// An empty text is treated as absent, so it comes out as null and not as "".
Json TextOrNull(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

Json Address(int port, int bus, int target, int lun)
{
    return Json{{"port", port}, {"bus", bus}, {"target", target}, {"lun", lun}};
}

// An unanswered question stays null, which keeps it apart from a known false.
Json Known(const std::optional<bool>& value) { return value.has_value() ? Json(*value) : Json(nullptr); }

// Invalid UTF-8 in a drive's texts is replaced rather than refused, so a
// strange inquiry answer never costs the whole document.
std::string Dump(const Json& document)
{
    // Uses a two-space indent and ensure_ascii false, so non-ASCII text is written as UTF-8 and
    // not as escapes. A trailing newline ends the document.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

Json DriveJson(const ListedDrive& drive)
{
    Json entry;
    entry["index"] = drive.number;
    // A drive without an opened device still gets an entry, with a reason in place of its details.
    entry["available"] = drive.device != nullptr;
    entry["inUse"] = drive.inUse;
    entry["className"] = TextOrNull(drive.className);
    if (drive.device != nullptr) {
        const TapeDevice& device = *drive.device;
        const std::string identity = device.Identity().CStr();
        entry["caption"] = TabCaption(device).CStr();
        entry["family"] = FamilyTraitsOf(device.Family()).name;
        entry["vendor"] = Trimmed(identity.substr(0, std::min(identity.size(), kVendorLength)));
        entry["product"] = Trimmed(identity.size() > kVendorLength ? identity.substr(kVendorLength) : "");
        entry["revision"] = Trimmed(device.Revision().CStr());
        // The serial is null whenever the listing has no serial line, even if the device holds a
        // serial text.
        entry["serial"] = drive.serialLine.empty() ? Json(nullptr) : Json(Trimmed(device.Serial().CStr()));
        entry["connection"] = drive.connection;
        entry["identity"] = drive.identity;
        entry["serialLine"] = TextOrNull(drive.serialLine);
        // Drives reached over USB have no port/bus/target/lun address, so the address is null for
        // them.
        entry["address"] = device.Target() == TapeDevice::USB_TARGET
                               ? Json(nullptr)
                               : Address(device.Port(), device.Bus(), device.Target(), device.Lun());
    } else {
        entry["reason"] = drive.inUse ? "in use by another program" : "cannot be opened (access denied)";
    }
    entry["linuxNodes"] = drive.nodes;
    entry["linuxAddress"] = TextOrNull(drive.linuxAddress);
    return entry;
}

// Whatever type the figure's variant holds becomes the matching JSON scalar.
Json FigureValue(const OperationFigure& figure)
{
    return std::visit([](const auto& value) { return Json(value); }, figure.value);
}

// The options of a command string: every part after the word, as given.
Json CommandParts(const std::string& command, std::string* word)
{
    Json options = Json::array();
    std::size_t at = 0;
    bool first = true;
    // The <= bound makes the loop also take the part after the last ';'. An empty command still
    // yields one empty word and no options. For example, "test ; a;;b " gives the word "test" and
    // the options ["a","b"].
    while (at <= command.size()) {
        std::size_t end = command.find(';', at);
        end = end == std::string::npos ? command.size() : end;
        const std::string part = Trimmed(command.substr(at, end - at));
        // The first part is always the word, even when it is empty.
        if (first) {
            *word = part;
            first = false;
        } else if (!part.empty()) {
            options.push_back(part);
        }
        at = end + 1;
    }
    return options;
}

Json PageJson(const HealthPage& page)
{
    Json counters = Json::array();
    for (const HealthCounter& counter : page.counters) {
        // At least four uppercase hex digits are written, e.g. 0x0C becomes "000C". The buffer
        // leaves room beyond that.
        char code[8];
        std::snprintf(code, sizeof code, "%04X", counter.code);
        counters.push_back(Json{{"code", code}, {"name", counter.name}, {"value", counter.value}});
    }
    char pageCode[4];
    // Written as two hex digits, e.g. 0x0C becomes "0C".
    std::snprintf(pageCode, sizeof pageCode, "%02X", page.code);
    return Json{{"page", pageCode},
                {"title", page.title},
                {"offered", page.offered},
                {"read", page.read},
                {"counters", counters}};
}

Json HealthOf(const DriveHealth& health)
{
    Json flags = Json::array();
    for (int number : health.flagsSet) {
        flags.push_back(Json{{"number", number},
                             {"name", FlagName(number, health.changer)},
                             {"severity", FlagSeverity(number, health.changer)},
                             {"action", FlagAction(number, health.changer)}});
    }
    Json pages = Json::array();
    for (const HealthPage& page : health.counterPages) {
        pages.push_back(PageJson(page));
    }
    Json offered = Json::array();
    for (std::uint8_t code : health.pagesOffered) {
        char text[4];
        std::snprintf(text, sizeof text, "%02X", code);
        offered.push_back(text);
    }
    // When the directory was not read, the offered-pages list is null, so it cannot be mistaken
    // for a directory that offered no pages.
    return Json{
        {"status", health.NeedsAttention() ? "attention" : "good"},
        {"mediumLoaded", Known(health.mediumLoaded)},
        {"writeProtected", Known(health.writeProtected)},
        {"cleaningRequested", Known(health.cleaningRequested)},
        {"directoryRead", health.directoryRead},
        {"pagesOffered", health.directoryRead ? offered : Json(nullptr)},
        {"tapeAlert", Json{{"offered", health.tapeAlert.offered}, {"read", health.tapeAlert.read}, {"flags", flags}}},
        {"counterPages", pages}};
}

}  // namespace

// Drives that are listed go under "devices". Units found on the bus but not supported go under
// "unsupported", each with its address and reason.
std::string ListJson(const DriveDirectory& directory)
{
    Json devices = Json::array();
    for (const ListedDrive& drive : directory.drives) {
        devices.push_back(DriveJson(drive));
    }
    Json unsupported = Json::array();
    for (const UnlistedUnit& unit : directory.unlisted) {
        unsupported.push_back(
            Json{{"address", Address(unit.address.port, unit.address.bus, unit.address.target, unit.address.lun)},
                 {"linuxAddress", TextOrNull(unit.linuxAddress)},
                 {"identity", TextOrNull(unit.identity)},
                 {"reason", unit.reason}});
    }
    return Dump(Json{{"devices", devices}, {"unsupported", unsupported}});
}

std::string RunJson(const RunRecord& run)
{
    std::string word;
    Json options = CommandParts(run.command, &word);
    Json figures = Json::object();
    for (const OperationFigure& figure : run.figures) {
        // A repeated figure name overwrites the earlier value under the same key.
        figures[figure.name] = FigureValue(figure);
    }
    return Dump(Json{{"device", run.drive != nullptr ? DriveJson(*run.drive) : Json(nullptr)},
                     {"command", run.command},
                     {"word", word},
                     {"options", options},
                     {"lines", run.lines},
                     {"verdict", run.verdict},
                     {"figures", figures},
                     {"interrupted", run.interruptedBy != nullptr},
                     {"signal", run.interruptedBy != nullptr ? Json(run.interruptedBy) : Json(nullptr)},
                     {"outputLost", run.outputLost},
                     {"exitStatus", run.exitStatus}});
}

std::string HealthJson(const std::vector<DriveHealthReport>& reports, int exitStatus)
{
    Json drives = Json::array();
    for (const DriveHealthReport& report : reports) {
        // Each report must carry a non-null drive, because it is dereferenced here. A drive whose
        // health was not read gets null.
        Json entry{{"device", DriveJson(*report.drive)}};
        entry["health"] = report.health.has_value() ? HealthOf(*report.health) : Json(nullptr);
        drives.push_back(entry);
    }
    return Dump(Json{{"drives", drives}, {"exitStatus", exitStatus}});
}
