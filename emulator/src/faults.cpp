/*
 * Turns fault texts such as "read sense 03/11/00 times 2 after 1" into FaultRule values, and
 * decides command by command which rule fires. parseFault splits the text on whitespace and maps
 * the first word through opcodeByName. It then reads the effect and its value with the hex
 * helpers, then any "times" and "after" pairs. FaultScript::strike is called once per incoming
 * command; it walks the rules in script order, counts down their "after" and "times" fields and
 * drops a rule whose times run out, so both the order of the script and the order of the commands
 * decide what happens.
 */
#include "emulator/faults.h"

#include <charconv>
#include <sstream>

namespace emu {
namespace {

struct NamedOperation {
    std::string_view name;
    int code;
};

// These are names a fault may use instead of a hex opcode. The -1 of "any" matches every command
// in strike. "load" and "unload" share one opcode, so a rule written with either name catches
// both.
constexpr NamedOperation kOperationNames[] = {
    {"any", -1},
    {"test-unit-ready", 0x00},
    {"rewind", 0x01},
    {"request-sense", 0x03},
    {"read-block-limits", 0x05},
    {"park", 0x06},
    {"initialize-element-status", 0x07},
    {"read", 0x08},
    {"write", 0x0A},
    {"write-filemarks", 0x10},
    {"space", 0x11},
    {"inquiry", 0x12},
    {"mode-select", 0x15},
    {"erase", 0x19},
    {"mode-sense", 0x1A},
    {"load", 0x1B},
    {"unload", 0x1B},
    {"send-diagnostic", 0x1D},
    {"locate", 0x2B},
    {"read-position", 0x34},
    {"write-buffer", 0x3B},
    {"read-buffer", 0x3C},
    {"log-select", 0x4C},
    {"log-sense", 0x4D},
    {"report-luns", 0xA0},
};

// Takes only a whole hex number up to FFh, with no prefix. "1d" gives 1Dh. "0x1D" stops parsing at
// the x and fails. "100" is larger than a byte and fails.
bool parseHexByte(std::string_view text, std::uint8_t* out)
{
    unsigned v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || v > 0xFF)
        return false;
    *out = std::uint8_t(v);
    return true;
}

// The whole text must be a decimal number that is not negative; "3x" and "-1" both fail.
bool parseCount(std::string_view text, int* out)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
    return ec == std::errc() && end == text.data() + text.size() && *out >= 0;
}

// Reads three hex bytes split by slashes: "05/24/00" gives {05h, 24h, 00h}. The third piece is the
// whole remainder, so "05/24/00/01" fails.
bool parseSense(std::string_view text, SenseCode* out)
{
    std::uint8_t parts[3];
    for (int i = 0; i < 3; ++i) {
        std::size_t slash = text.find('/');
        std::string_view piece = i < 2 ? text.substr(0, slash) : text;
        if ((i < 2 && slash == std::string_view::npos) || !parseHexByte(piece, &parts[i]))
            return false;
        if (i < 2)
            text.remove_prefix(slash + 1);
    }
    *out = {parts[0], parts[1], parts[2]};
    return true;
}

}  // namespace

// Names are tried before hex. Any other hex byte is taken as a raw opcode. -2 means neither,
// because -1 already stands for any command.
int opcodeByName(std::string_view name)
{
    for (const auto& op : kOperationNames)
        if (op.name == name)
            return op.code;
    std::uint8_t code = 0;
    return parseHexByte(name, &code) ? code : -2;
}

std::optional<FaultRule> parseFault(std::string_view text, std::string* error)
{
    std::istringstream in{std::string(text)};
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    auto fail = [error](const std::string& why) -> std::optional<FaultRule> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (words.size() < 2)
        return fail("a fault needs a command and an effect");
    FaultRule rule;
    rule.opcode = opcodeByName(words[0]);
    if (rule.opcode == -2)
        return fail("unknown command \"" + words[0] + "\"");
    std::size_t i = 1;
    const std::string& effect = words[i++];
    // When the value is missing, this stores a generic message through fail and returns nullptr.
    // Each caller then fails again, so its more specific message is the one left in *error.
    auto needValue = [&](const char* what) -> const std::string* {
        return i < words.size() ? &words[i++] : (fail(std::string("\"") + what + "\" needs a value"), nullptr);
    };
    if (effect == "sense") {
        const std::string* v = needValue("sense");
        if (!v || !parseSense(*v, &rule.sense))
            return fail("sense must be written KK/AA/QQ in hexadecimal");
        rule.effect = FaultRule::Effect::Sense;
    } else if (effect == "status") {
        const std::string* v = needValue("status");
        if (!v || !parseHexByte(*v, &rule.status) || rule.status == 0)
            return fail("status must be a non-zero hexadecimal byte");
        rule.effect = FaultRule::Effect::Status;
    } else if (effect == "busy") {
        // "busy" is shorthand for a status fault with status 08h, so it takes no value.
        rule.effect = FaultRule::Effect::Status;
        rule.status = 0x08;
    } else if (effect == "host") {
        const std::string* v = needValue("host");
        if (!v || !parseHexByte(*v, &rule.hostStatus) || rule.hostStatus == 0)
            return fail("host status must be a non-zero hexadecimal byte");
        rule.effect = FaultRule::Effect::HostStatus;
    } else if (effect == "attention") {
        const std::string* v = needValue("attention");
        // The attention value gives only the last two bytes; sense key 06h is put in front, so
        // "29/00" becomes 06/29/00.
        if (!v || !parseSense("06/" + *v, &rule.sense))
            return fail("attention must be written AA/QQ in hexadecimal");
        rule.effect = FaultRule::Effect::UnitAttention;
    } else if (effect == "transport") {
        rule.effect = FaultRule::Effect::Transport;
    } else {
        return fail("unknown fault effect \"" + effect + "\"");
    }
    // Options come as word-value pairs in any order, and a later pair overrides an earlier one.
    // "times" must be at least 1 or "always", which is stored as -1. "after" may be 0.
    while (i < words.size()) {
        const std::string& word = words[i++];
        if (i >= words.size())
            return fail("\"" + word + "\" needs a value");
        const std::string& value = words[i++];
        if (word == "times" && value == "always")
            rule.times = -1;
        else if (word == "times" && parseCount(value, &rule.times) && rule.times > 0)
            continue;
        else if (word == "after" && parseCount(value, &rule.after))
            continue;
        else
            return fail("expected \"times N\", \"times always\" or \"after N\", found \"" + word + " " + value + "\"");
    }
    return rule;
}

// The first rule whose opcode matches fires. A rule still counting "after" uses up this command
// and lets later rules be tried for it: with "after 1", the first matching command passes and the
// second one fails. Unit-attention rules are passed over for commands that cannot report one.
std::optional<FaultRule> FaultScript::strike(std::uint8_t opcode, bool reportsAttention)
{
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        if ((it->opcode != -1 && it->opcode != opcode) ||
            (it->effect == FaultRule::Effect::UnitAttention && !reportsAttention))
            continue;
        if (it->after > 0) {
            --it->after;
            continue;
        }
        // The rule is copied before erase, which would invalidate the iterator. A times count of
        // zero or less never runs out, so "always" rules stay.
        FaultRule hit = *it;
        if (it->times > 0 && --it->times == 0)
            rules_.erase(it);
        return hit;
    }
    return std::nullopt;
}

}  // namespace emu
