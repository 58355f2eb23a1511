/*
 * Reads a device set description: text of "[port N]" and "[unit P:B:T:L]" sections holding "key =
 * value" lines, where '#' starts a comment. Parser walks the lines in order and sends each key to
 * the port or unit being described. A unit is checked as a whole only when its section closes,
 * since its keys may come in any order. Any failure stops the parse with a "file:line: reason"
 * message. withSetting goes the other way, rewriting one unit's setting in the text while keeping
 * every other byte, comment and line ending.
 */
#include "emulator/device_set_file.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

namespace emu {
namespace {

// '\r' counts as blank, so files with CRLF endings read the same as LF ones.
bool isBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

std::string_view trim(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Everything from the first '#' is dropped, so no value can contain '#'.
std::string_view withoutComment(std::string_view line)
{
    std::size_t hash = line.find('#');
    return hash == std::string_view::npos ? line : line.substr(0, hash);
}

template <typename T>
bool parseNumber(std::string_view text, T* out, int base = 10)
{
    // With the default base, a "0x" or "0X" prefix switches to hexadecimal, so "0x1F" gives 31.
    // When base 16 is passed explicitly, no prefix is accepted.
    if (base == 10 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out, base);
    // The text must be non-empty and used entirely, so "12ab" fails, and values out of T's range
    // fail through from_chars.
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

bool parseDouble(std::string_view text, double* out)
{
    std::string s(text);
    char* end = nullptr;
    *out = std::strtod(s.c_str(), &end);
    // Only text that strtod reads entirely, with a value of zero or more, is accepted.
    return !s.empty() && end == s.c_str() + s.size() && *out >= 0;
}

bool parseYesNo(std::string_view text, bool* out)
{
    // Only these exact lowercase words count, so "Yes" fails.
    if (text == "yes" || text == "on" || text == "true") {
        *out = true;
        return true;
    }
    if (text == "no" || text == "off" || text == "false") {
        *out = false;
        return true;
    }
    return false;
}

// "P:B:T:L"
bool parseAddress(std::string_view text, platform::UnitAddress* out)
{
    // Takes four non-negative numbers, with blanks around each allowed. The last piece is all that
    // remains, so "0:0:2:0:1" fails because "0:1" is not a number.
    int parts[4];
    for (int i = 0; i < 4; ++i) {
        std::size_t colon = text.find(':');
        std::string_view piece = i < 3 ? text.substr(0, colon) : text;
        if ((i < 3 && colon == std::string_view::npos) || !parseNumber(trim(piece), &parts[i]) || parts[i] < 0)
            return false;
        if (i < 3)
            text.remove_prefix(colon + 1);
    }
    *out = {parts[0], parts[1], parts[2], parts[3]};
    return true;
}

// "PP:CCCC" (hexadecimal log page and parameter code)
bool parseCounterName(std::string_view text, CounterSetting* out)
{
    // Both parts are bare hexadecimal with no "0x": "2E:0014" gives page 0x2E and code 0x14. Pages
    // above 0x3F are refused.
    std::size_t colon = text.find(':');
    unsigned page = 0, code = 0;
    if (colon == std::string_view::npos || !parseNumber(text.substr(0, colon), &page, 16) ||
        !parseNumber(text.substr(colon + 1), &code, 16) || page > 0x3F || code > 0xFFFF)
        return false;
    out->page = std::uint8_t(page);
    out->code = std::uint16_t(code);
    return true;
}

// "20" or "3, 20": the TapeAlert flags (log page 2Eh parameters) set at start.
bool parseTapeAlertFlags(std::string_view text, std::vector<CounterSetting>* out)
{
    // Flags are collected separately and appended only if every one parses, so a bad list leaves
    // out untouched. Each flag n becomes counter 2E:n with value 1: "3, 20" adds 2E:0003 and
    // 2E:0014. An empty piece, as after a trailing comma, fails.
    std::vector<CounterSetting> flags;
    while (true) {
        std::size_t comma = text.find(',');
        unsigned flag = 0;
        if (!parseNumber(trim(text.substr(0, comma)), &flag) || flag < 1 || flag > 64)
            return false;
        flags.push_back({0x2E, std::uint16_t(flag), 1});
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    out->insert(out->end(), flags.begin(), flags.end());
    return true;
}

// A bus type may be named here or given as a number from 0 to 255.
const std::map<std::string_view, std::uint8_t> kBusTypes = {
    {"scsi", 1}, {"atapi", 2}, {"ata", 3}, {"1394", 4}, {"ssa", 5}, {"fibre", 6}, {"usb", 7}, {"raid", 8}, {"iscsi", 9},
};

struct Heading {
    // kind stays None for text that is not a heading. port is filled for Port headings and address
    // for Unit ones.
    enum Kind { None, Port, Unit } kind = None;
    int port = 0;
    platform::UnitAddress address;
};

std::optional<Heading> parseHeading(std::string_view line)
{
    if (line.size() < 2 || line.front() != '[' || line.back() != ']')
        return std::nullopt;
    // Blanks just inside the brackets are allowed, and "port" or "unit" must be followed by a
    // blank: "[ port 1 ]" is a port heading, but "[port1]" is not.
    std::string_view inner = trim(line.substr(1, line.size() - 2));
    Heading h;
    if (inner.starts_with("port ") && parseNumber(trim(inner.substr(5)), &h.port) && h.port >= 0) {
        h.kind = Heading::Port;
        return h;
    }
    if (inner.starts_with("unit ") && parseAddress(trim(inner.substr(5)), &h.address)) {
        h.kind = Heading::Unit;
        return h;
    }
    return std::nullopt;
}

class Parser {
public:
    // Holds the set being built plus the unit in progress, which joins set_.units only when
    // finishUnit accepts it.
    Parser(const std::string& fileName, std::string* error) : fileName_(fileName), error_(error) {}

    std::optional<DeviceSetDescription> run(std::string_view text)
    {
        std::size_t lineNumber = 0;
        // The lineNumber == 0 test gives empty text one pass, so an empty file parses to an empty
        // set. Each line loses its comment and surrounding blanks, '\r' included, before parseLine
        // sees it; lines are counted from 1.
        while (!text.empty() || lineNumber == 0) {
            std::size_t nl = text.find('\n');
            std::string_view raw = text.substr(0, nl);
            text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
            line_ = ++lineNumber;
            if (!parseLine(trim(withoutComment(raw))))
                return std::nullopt;
            if (text.empty())
                break;
        }
        // The last unit has no following heading, so it is checked and stored here.
        if (!finishUnit())
            return std::nullopt;
        return std::move(set_);
    }

private:
    // Always returns false, so callers can write "return fail(...)". A zero line means the current
    // one, giving messages such as "set.conf:12: expected \"key = value\"". With a null error
    // pointer, the reason is dropped.
    bool fail(const std::string& why, std::size_t line = 0)
    {
        if (error_)
            *error_ = fileName_ + ":" + std::to_string(line ? line : line_) + ": " + why;
        return false;
    }

    bool parseLine(std::string_view line)
    {
        if (line.empty())
            return true;
        // A line starting with '[' must be a valid heading. The previous unit is closed before the
        // new section starts, so its errors are still reported against its own lines.
        if (line.front() == '[') {
            auto heading = parseHeading(line);
            if (!heading)
                return fail("expected a section heading \"[port N]\" or \"[unit P:B:T:L]\"");
            if (!finishUnit())
                return false;
            return heading->kind == Heading::Port ? startPort(heading->port) : startUnit(heading->address);
        }
        // Only the first '=' splits, so a value may itself contain '='. An empty key or value is
        // an error.
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return fail("expected \"key = value\"");
        std::string_view key = trim(line.substr(0, eq));
        std::string_view value = trim(line.substr(eq + 1));
        if (key.empty() || value.empty())
            return fail("expected \"key = value\"");
        if (section_ == Heading::Port)
            return portKey(key, value);
        if (section_ == Heading::Unit)
            return unitKey(key, value);
        return fail("\"" + std::string(key) + "\" outside a [port] or [unit] section");
    }

    bool startPort(int number)
    {
        // Duplicate port numbers are refused. A new port gets driver "emulated" and initiator id 7
        // until its keys say otherwise, and it must come before any unit on it.
        for (const auto& p : set_.ports)
            if (p.number == number)
                return fail("port " + std::to_string(number) + " is described twice");
        platform::PortInfo port;
        port.number = number;
        port.driver = "emulated";
        port.initiatorIds = {7};
        set_.ports.push_back(port);
        section_ = Heading::Port;
        return true;
    }

    bool startUnit(const platform::UnitAddress& a)
    {
        // A unit is refused if its full address was seen before, its port has no earlier section,
        // its bus is at or past the port's bus count, or its target equals that bus's initiator
        // id. With the default ids {7}, unit 0:0:7:0 is refused; buses with no initiator id listed
        // are not checked.
        for (const auto& u : set_.units) {
            const auto& b = u.address;
            if (a.port == b.port && a.bus == b.bus && a.target == b.target && a.lun == b.lun)
                return fail("unit " + addressText(a) + " is described twice");
        }
        auto port = std::find_if(set_.ports.begin(), set_.ports.end(), [&](const auto& p) { return p.number == a.port; });
        if (port == set_.ports.end())
            return fail("unit " + addressText(a) + " is on port " + std::to_string(a.port) +
                        ", which has no [port] section before it");
        if (a.bus >= port->busCount)
            return fail("unit " + addressText(a) + " is on bus " + std::to_string(a.bus) + ", but port " +
                        std::to_string(a.port) + " has " + std::to_string(port->busCount) + " bus(es)");
        if (std::size_t(a.bus) < port->initiatorIds.size() && port->initiatorIds[std::size_t(a.bus)] == a.target)
            return fail("unit " + addressText(a) + " uses target " + std::to_string(a.target) +
                        ", the adapter's own id on that bus");
        unit_ = UnitDescription{};
        unit_.address = a;
        // Kept so that errors found when the section closes point at the unit's heading.
        unitLine_ = line_;
        section_ = Heading::Unit;
        return true;
    }

    bool finishUnit()
    {
        // Called at every heading and at the end of the text; closing a non-unit section only
        // resets to None.
        if (section_ == Heading::Unit) {
            // These checks wait until here because a unit's keys may come in any order, such as
            // counters before personality.
            if (!unit_.config.personality)
                return fail("unit " + addressText(unit_.address) + " has no \"personality\"", unitLine_);
            if (!checkCounters(unit_.config.counters, counterLines_) ||
                !checkCounters(unit_.config.errorRates, rateLines_) || !checkSavedSettings())
                return false;
            // Two claimed units may not share a class device name. Unclaimed units have no name to
            // clash.
            for (const auto& other : set_.units)
                if (unit_.claimed && other.claimed && other.deviceName == unit_.deviceName)
                    return fail("class device name " + unit_.deviceName + " is given to units " +
                                    addressText(other.address) + " and " + addressText(unit_.address),
                                unitLine_);
            // After the move, unit_ and the per-unit line records are reset for the next section.
            set_.units.push_back(std::move(unit_));
            unit_ = UnitDescription{};
            counterLines_.clear();
            rateLines_.clear();
            savedLines_.clear();
        }
        section_ = Heading::None;
        return true;
    }

    // Counters named in the file must be counters the model keeps.
    bool checkCounters(const std::vector<CounterSetting>& settings, const std::vector<std::size_t>& lines)
    {
        // settings[i] was read on lines[i]. A setting is known only if some log page of the
        // personality has a Counter parameter with the same page and code.
        const Personality& p = *unit_.config.personality;
        for (std::size_t i = 0; i < settings.size(); ++i) {
            bool known = false;
            for (const auto& page : p.logPages)
                for (const auto& param : page.parameters)
                    known |= page.code == settings[i].page && param.code == settings[i].code &&
                             param.kind == LogValue::Counter;
            if (!known) {
                char name[16];
                // The counter is named as PP:CCCC in hexadecimal, such as 2E:0003, and the error
                // points at the line the setting came from.
                std::snprintf(name, sizeof name, "%02X:%04X", settings[i].page, settings[i].code);
                return fail(std::string("personality ") + p.key + " keeps no counter " + name, lines[i]);
            }
        }
        return true;
    }

    // Saved mode settings must be ones the model keeps, with values it takes.
    bool checkSavedSettings()
    {
        const DeviceConfig& c = unit_.config;
        const Personality& p = *c.personality;
        // Finds the changeable-mask byte at offset at in the mode page whose code (the low six
        // bits of byte 0) matches. No such page or byte gives nullopt.
        auto changeable = [&p](std::uint8_t code, std::size_t at) -> std::optional<std::uint8_t> {
            for (const auto& page : p.modePages)
                if ((page.current[0] & 0x3F) == code && at < page.changeable.size())
                    return page.changeable[at];
            return std::nullopt;
        };
        // Points the error at the line where that key was last set.
        auto refuse = [&](const char* key, const std::string& why) { return fail(why, savedLines_[key]); };
        if (c.speed && std::find(p.speeds.begin(), p.speeds.end(), *c.speed) == p.speeds.end())
            return refuse("speed", "personality " + p.key + " has no speed " + std::to_string(*c.speed));
        auto control = changeable(0x21, 7);
        // A value is taken only if it sets no bit outside the mask: mask 0x0F takes 0x05 but
        // refuses 0x10. A missing page refuses any value.
        if (c.compressionControl && (!control || (*c.compressionControl & ~*control)))
            return refuse("compression-control", "personality " + p.key + " takes no compression-control " +
                                                     std::to_string(*c.compressionControl));
        auto load = changeable(0x0A, 5);
        if (c.loadMode && (!load || (*c.loadMode & ~*load)))
            return refuse("load-mode", "personality " + p.key + " takes no load-mode " + std::to_string(*c.loadMode));
        return true;
    }

    static std::string addressText(const platform::UnitAddress& a)
    {
        return std::to_string(a.port) + ":" + std::to_string(a.bus) + ":" + std::to_string(a.target) + ":" +
               std::to_string(a.lun);
    }

    bool portKey(std::string_view key, std::string_view value)
    {
        // Applies to the port whose heading came last. parseLine routes here only inside a [port]
        // section, so set_.ports is not empty.
        platform::PortInfo& port = set_.ports.back();
        if (key == "driver") {
            port.driver = std::string(value);
        } else if (key == "bus-type") {
            auto it = kBusTypes.find(value);
            int number = 0;
            if (it != kBusTypes.end())
                port.busType = it->second;
            else if (parseNumber(value, &number) && number >= 0 && number <= 255)
                port.busType = std::uint8_t(number);
            else
                return fail("unknown bus type \"" + std::string(value) + "\"");
        } else if (key == "buses") {
            if (!parseNumber(value, &port.busCount) || port.busCount < 1 || port.busCount > 8)
                return fail("buses must be a number from 1 to 8");
        } else if (key == "initiator-ids") {
            // The list replaces the default {7}. Commas and blanks both separate ids, so "6, 7"
            // gives {6, 7}.
            port.initiatorIds.clear();
            std::string list(value);
            std::replace(list.begin(), list.end(), ',', ' ');
            std::istringstream in(list);
            for (std::string id; in >> id;) {
                int n = 0;
                if (!parseNumber(std::string_view(id), &n) || n < 0 || n > 255)
                    return fail("initiator-ids must be numbers separated by commas");
                port.initiatorIds.push_back(n);
            }
        } else if (key == "max-transfer") {
            if (!parseNumber(value, &port.maxTransferLength) || port.maxTransferLength == 0)
                return fail("max-transfer must be a positive number of bytes");
        } else if (key == "alignment-mask") {
            if (!parseNumber(value, &port.alignmentMask))
                return fail("alignment-mask must be a number");
        } else {
            return fail("unknown port setting \"" + std::string(key) + "\"");
        }
        return true;
    }

    bool textOverride(std::string_view value, std::size_t maxLength, std::optional<std::string>* out,
                      std::string_view what)
    {
        // The limits of 8, 16 and 4 for vendor, product and revision are the field widths INQUIRY
        // data uses. Only printable ASCII from 0x20 to 0x7E is taken.
        if (value.size() > maxLength)
            return fail(std::string(what) + " is at most " + std::to_string(maxLength) + " characters");
        if (!std::all_of(value.begin(), value.end(), [](char ch) { return ch >= 0x20 && ch < 0x7F; }))
            return fail(std::string(what) + " must be printable text");
        *out = std::string(value);
        return true;
    }

    bool yesNo(std::string_view key, std::string_view value, bool* out)
    {
        return parseYesNo(value, out) || fail(std::string(key) + " must be yes or no");
    }

    // Blank-separated absolute paths, such as "/dev/nst0 /dev/st0 /dev/sg1".
    bool linuxNodes(std::string_view value)
    {
        // Replaces any earlier list. Runs of blanks give empty pieces, which are skipped; every
        // path must start with '/'.
        unit_.linuxNodes.clear();
        std::size_t at = 0;
        while (at < value.size()) {
            const std::size_t end = std::min(value.find_first_of(" \t", at), value.size());
            const std::string_view node = value.substr(at, end - at);
            if (!node.empty() && node.front() != '/')
                return fail("linux-nodes takes absolute paths such as /dev/nst0");
            if (!node.empty())
                unit_.linuxNodes.emplace_back(node);
            at = end + 1;
        }
        return !unit_.linuxNodes.empty() || fail("linux-nodes needs at least one path");
    }

    // Four numbers separated by ':', as lsscsi prints them.
    bool linuxAddress(std::string_view value)
    {
        // Accepts digits in exactly four non-empty groups joined by three colons: "3:0:2:0"
        // passes, while "3::2:0" and "3:0:2:" fail. The text is kept as written.
        int fields = 0;
        bool digit = false;
        for (const char ch : value) {
            if (ch == ':' && digit && fields < 3) {
                ++fields;
                digit = false;
            } else if (ch >= '0' && ch <= '9') {
                digit = true;
            } else {
                return fail("linux-address takes H:C:T:L, such as 3:0:2:0");
            }
        }
        if (fields != 3 || !digit)
            return fail("linux-address takes H:C:T:L, such as 3:0:2:0");
        unit_.linuxAddress = std::string(value);
        return true;
    }

    bool unitKey(std::string_view key, std::string_view value);

    // One row per unit setting: its key and what reads its value.
    struct UnitSetting {
        std::string_view key;
        // Each reader gets the parser, the key as written and the value, and returns what fail
        // returned on bad input.
        bool (*read)(Parser& parser, std::string_view key, std::string_view value);
    };

    // unitKey scans this in order for an exact key match. Keys with a PP:CCCC suffix are not
    // listed and are handled after the scan.
    static const UnitSetting kUnitSettings[];

    DeviceConfig& config() { return unit_.config; }

    bool personality(std::string_view value)
    {
        // findPersonality gives null for an unknown name, and the error then lists every known
        // personality key.
        config().personality = findPersonality(value);
        if (config().personality)
            return true;
        std::string known;
        for (const auto& p : personalities())
            known += (known.empty() ? "" : ", ") + p.key;
        return fail("unknown personality \"" + std::string(value) + "\" (known: " + known + ")");
    }

    // The class device name, or no for a unit no class driver claimed.
    bool claimed(std::string_view value)
    {
        // "no", "off" or "false" marks the unit unclaimed. "yes", "on" or "true" fails because a
        // name is needed. Any other text is the name, such as "Tape0".
        bool flag = false;
        if (parseYesNo(value, &flag) && !flag) {
            unit_.claimed = false;
            unit_.deviceName.clear();
        } else if (parseYesNo(value, &flag)) {
            return fail("claimed takes the class device name (such as Tape0) or no");
        } else {
            unit_.claimed = true;
            unit_.deviceName = std::string(value);
        }
        return true;
    }

    bool medium(std::string_view value)
    {
        if (value == "loaded")
            config().medium = MediumState::Loaded;
        else if (value == "ejected")
            config().medium = MediumState::Ejected;
        else if (value == "absent")
            config().medium = MediumState::Absent;
        else
            return fail("medium must be loaded, ejected or absent");
        return true;
    }

    bool blockLength(std::string_view value)
    {
        std::uint32_t length = 0;
        // Lengths must fit in 24 bits, up to 16777215, and 0 means variable length.
        if (!parseNumber(value, &length) || length > 0xFFFFFF)
            return fail("block-length must be 0 (variable) or a number of bytes");
        config().blockLength = length;
        return true;
    }

    bool capacity(std::string_view value)
    {
        std::uint32_t megabytes = 0;
        if (!parseNumber(value, &megabytes) || megabytes == 0)
            return fail("capacity-mb must be a positive number of megabytes");
        config().capacityMb = megabytes;
        return true;
    }

    bool compression(std::string_view key, std::string_view value)
    {
        bool on = false;
        if (!yesNo(key, value, &on))
            return false;
        config().compression = on;
        return true;
    }

    bool dataRate(std::string_view value)
    {
        // Negative numbers and trailing text are refused.
        return parseDouble(value, &config().dataRateMbPerSecond) || fail("data-rate must be megabytes per second");
    }

    // A number of seconds up to an hour, kept in milliseconds.
    template <typename Milliseconds>
    bool seconds(std::string_view key, std::string_view value, Milliseconds* out)
    {
        // At most 3600 seconds, so the largest result, 3600000 ms, fits in 32 bits. It is written
        // into whatever field type the caller points at.
        std::uint32_t seconds = 0;
        if (!parseNumber(value, &seconds) || seconds > 3600)
            return fail(std::string(key) + " must be a number of seconds up to 3600");
        *out = seconds * 1000;
        return true;
    }

    bool traceLength(std::string_view value)
    {
        std::uint32_t length = 0;
        if (!parseNumber(value, &length))
            return fail("trace-length must be a number of bytes");
        config().traceLength = length;
        return true;
    }

    // A mode setting the unit keeps across power-on; checked against the
    // model once the section is read.
    bool savedSetting(std::string_view key, std::string_view value, std::optional<std::uint8_t>* out)
    {
        // Only the byte range is checked here. Whether the model takes the value waits for
        // checkSavedSettings, which finds this line in savedLines_.
        unsigned number = 0;
        if (!parseNumber(value, &number) || number > 255)
            return fail(std::string(key) + " must be a number");
        *out = std::uint8_t(number);
        savedLines_[std::string(key)] = line_;
        return true;
    }

    bool unitAttention(std::string_view value)
    {
        if (value != "power-on" && value != "none")
            return fail("unit-attention must be power-on or none");
        // Only sets the flag; DeviceState posts the power-on attention at construction.
        config().attentionAtPowerOn = value == "power-on";
        return true;
    }

    // "counter PP:CCCC" or "error-rate PP:CCCC".
    bool counterSetting(std::string_view key, std::string_view value)
    {
        // The counter name is everything after the first blank in the key. Counters and error
        // rates each keep a line list in step with their settings, which checkCounters reads.
        bool rate = key.starts_with("error-rate ");
        CounterSetting setting;
        if (!parseCounterName(trim(key.substr(key.find(' ') + 1)), &setting))
            return fail("expected \"" + std::string(rate ? "error-rate" : "counter") +
                        " PP:CCCC\" with a hexadecimal log page and parameter code");
        if (!parseDouble(value, &setting.value))
            return fail("the value must be a number");
        (rate ? config().errorRates : config().counters).push_back(setting);
        (rate ? rateLines_ : counterLines_).push_back(line_);
        return true;
    }

    bool tapeAlert(std::string_view value)
    {
        if (!parseTapeAlertFlags(value, &config().counters))
            return fail("tapealert must list TapeAlert flag numbers from 1 to 64, for example \"3, 20\"");
        // Grows counterLines_ to the new counter count, filling with this line, so it stays in
        // step after the flags were appended.
        counterLines_.resize(config().counters.size(), line_);
        return true;
    }

    bool fault(std::string_view value)
    {
        std::string why;
        // parseFault fills why on failure.
        auto rule = parseFault(value, &why);
        if (!rule)
            return fail("bad fault: " + why);
        config().faults.push_back(*rule);
        return true;
    }

    std::string fileName_;
    std::string* error_;
    // The line now being parsed, counted from 1.
    std::size_t line_ = 0;
    std::size_t unitLine_ = 0;
    // Parallel to config().counters and config().errorRates: entry i is the line that setting i
    // came from.
    std::vector<std::size_t> counterLines_, rateLines_;
    // The line of the last assignment of each saved mode setting, keyed by the setting's name.
    std::map<std::string, std::size_t> savedLines_;
    // The section that the following keys belong to.
    Heading::Kind section_ = Heading::None;
    DeviceSetDescription set_;
    UnitDescription unit_;
};

// Captureless generic lambdas convert to the plain function pointer that each row holds.
const Parser::UnitSetting Parser::kUnitSettings[] = {
    {"personality", [](Parser& p, auto, auto value) { return p.personality(value); }},
    {"claimed", [](Parser& p, auto, auto value) { return p.claimed(value); }},
    {"scsi-address", [](Parser& p, auto key, auto value) { return p.yesNo(key, value, &p.unit_.hasScsiAddress); }},
    {"in-use", [](Parser& p, auto key, auto value) { return p.yesNo(key, value, &p.unit_.inUse); }},
    {"linux-nodes", [](Parser& p, auto, auto value) { return p.linuxNodes(value); }},
    {"linux-address", [](Parser& p, auto, auto value) { return p.linuxAddress(value); }},
    {"vendor", [](Parser& p, auto key, auto value) { return p.textOverride(value, 8, &p.config().vendor, key); }},
    {"product", [](Parser& p, auto key, auto value) { return p.textOverride(value, 16, &p.config().product, key); }},
    {"revision", [](Parser& p, auto key, auto value) { return p.textOverride(value, 4, &p.config().revision, key); }},
    {"serial", [](Parser& p, auto key, auto value) { return p.textOverride(value, 24, &p.config().serial, key); }},
    {"write-protect", [](Parser& p, auto key, auto value) { return p.yesNo(key, value, &p.config().writeProtected); }},
    {"read-only-medium",
     [](Parser& p, auto key, auto value) { return p.yesNo(key, value, &p.config().readOnlyMedium); }},
    {"medium", [](Parser& p, auto, auto value) { return p.medium(value); }},
    {"block-length", [](Parser& p, auto, auto value) { return p.blockLength(value); }},
    {"capacity-mb", [](Parser& p, auto, auto value) { return p.capacity(value); }},
    {"compression", [](Parser& p, auto key, auto value) { return p.compression(key, value); }},
    {"data-rate", [](Parser& p, auto, auto value) { return p.dataRate(value); }},
    {"restart-seconds", [](Parser& p, auto key, auto value) { return p.seconds(key, value, &p.config().restartMs); }},
    {"trace-length", [](Parser& p, auto, auto value) { return p.traceLength(value); }},
    {"speed", [](Parser& p, auto key, auto value) { return p.savedSetting(key, value, &p.config().speed); }},
    {"compression-control",
     [](Parser& p, auto key, auto value) { return p.savedSetting(key, value, &p.config().compressionControl); }},
    {"load-mode", [](Parser& p, auto key, auto value) { return p.savedSetting(key, value, &p.config().loadMode); }},
    {"vpd-83", [](Parser& p, auto key, auto value) { return p.yesNo(key, value, &p.config().identificationPage); }},
    {"unit-attention", [](Parser& p, auto, auto value) { return p.unitAttention(value); }},
    {"becoming-ready-seconds",
     [](Parser& p, auto key, auto value) { return p.seconds(key, value, &p.config().becomingReadyMs); }},
    {"tapealert", [](Parser& p, auto, auto value) { return p.tapeAlert(value); }},
    {"fault", [](Parser& p, auto, auto value) { return p.fault(value); }},
};

bool Parser::unitKey(std::string_view key, std::string_view value)
{
    // A listed key is matched before the counter and error-rate prefixes are tried.
    for (const UnitSetting& setting : kUnitSettings)
        if (setting.key == key)
            return setting.read(*this, key, value);
    if (key.starts_with("counter ") || key.starts_with("error-rate "))
        return counterSetting(key, value);
    return fail("unknown unit setting \"" + std::string(key) + "\"");
}

bool sameAddress(const platform::UnitAddress& a, const platform::UnitAddress& b)
{
    return a.port == b.port && a.bus == b.bus && a.target == b.target && a.lun == b.lun;
}

}  // namespace

std::optional<DeviceSetDescription> parseDeviceSet(std::string_view text, const std::string& fileName,
                                                   std::string* error)
{
    return Parser(fileName, error).run(text);
}

namespace {

// Each piece keeps its '\n', so joining the pieces restores the text exactly. A last line without
// a newline is kept as it is, and empty text gives no lines.
std::vector<std::string_view> splitKeepingEnds(std::string_view text)
{
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t nl = text.find('\n', start);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// The line with its value replaced. The value is exactly what the reader
// takes (the text between "=" and any comment, without surrounding blanks,
// tabs and carriage returns), so nothing of the old value survives.
std::string replaceValue(std::string_view line, const std::string& value)
{
    // The caller passes a line whose '=' comes before any '#'. Everything except the old value
    // survives, including the spacing, any comment and the line end: "speed = 2  # fast\n" with
    // "5" becomes "speed = 5  # fast\n".
    std::string_view body = line.substr(0, line.find('\n'));
    std::string_view content = withoutComment(body);
    std::size_t eq = content.find('=');
    std::string_view after = content.substr(eq + 1);
    std::string_view old = trim(after);
    std::string out(line.substr(0, eq + 1));
    // With no old value, a blank and the value go right after '=', followed by the rest of the
    // line.
    if (old.empty())
        return out.append(" ").append(value).append(line.substr(eq + 1));
    // The old value's position in the whole line is just past '=' plus the blanks that trim
    // skipped.
    std::size_t start = eq + 1 + std::size_t(old.data() - after.data());
    return out.append(line.substr(eq + 1, start - eq - 1)).append(value).append(line.substr(start + old.size()));
}

// "\r\n" when the line ends so, else "\n".
std::string_view lineEnd(std::string_view line) { return line.ends_with("\r\n") ? "\r\n" : "\n"; }

}  // namespace

// Finds the [unit] section for address and sets key in it, or returns nullopt when no such section
// exists. Lines before that heading, and lines from the next heading on, are left untouched.
std::optional<std::string> withSetting(std::string_view text, const platform::UnitAddress& address,
                                       std::string_view key, const std::string& value)
{
    auto lines = splitKeepingEnds(text);
    std::optional<std::size_t> heading, settingLine;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view content = trim(withoutComment(lines[i]));
        if (content.empty())
            continue;
        if (content.front() == '[') {
            // The section ends at the next heading after the matching one.
            if (heading)
                break;
            auto h = parseHeading(content);
            if (h && h->kind == Heading::Unit && sameAddress(h->address, address))
                heading = i;
            continue;
        }
        std::size_t eq = content.find('=');
        if (heading && eq != std::string_view::npos && trim(content.substr(0, eq)) == key)
            settingLine = i;  // the last one is the one the reader keeps
    }
    if (!heading)
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The key's last line in the section is rewritten in place.
        if (settingLine && i == *settingLine) {
            out.append(replaceValue(lines[i], value));
            continue;
        }
        out.append(lines[i]);
        // When the section lacks the key, "key = value" is added right after the heading, with the
        // heading's own line ending. If the heading is the text's last line and has no newline,
        // one is added first.
        if (!settingLine && i == *heading) {
            std::string_view end = lineEnd(lines[i]);
            if (!lines[i].ends_with('\n'))
                out.append(end);
            out.append(key).append(" = ").append(value).append(end);
        }
    }
    return out;
}

std::optional<std::string> withRevision(std::string_view text, const platform::UnitAddress& address,
                                        const std::string& revision)
{
    // Sets the unit's revision key, which the reader takes as the revision override.
    return withSetting(text, address, "revision", revision);
}

}  // namespace emu
