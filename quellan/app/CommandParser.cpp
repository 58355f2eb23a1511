/*
 * Turns a command text, a word followed by ';'-separated options, into a ParsedCommand.
 * SplitCommand cuts the text into trimmed tokens in a CommandTokens scratch area. ParseCommandText
 * looks the first token up among the command rows and hands each later token to the first matching
 * entry of kOptionRules. That entry's apply function writes, through a ParseTarget, either the
 * per-command ParsedCommand or the PersistentFlags that outlive it. DescribeInvalidCommand repeats
 * the parse on its own scratch state to name the first thing that is wrong, and OptionForms lists
 * the rule forms in the order they are tried.
 */
#include "app/CommandParser.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "app/CommandTable.h"

namespace {


// Bundles the two things an option can write, so every apply function shares one signature: the
// command being built, which ParseCommandText resets for each text, and flags that are never reset
// here.
struct ParseTarget {
    ParsedCommand& command;
    PersistentFlags& flags;
};

enum class Match {
    Exact,           // the token is exactly the form
    Prefix,          // the form followed by at least one character (the value)
    PrefixOrEmpty,   // the form followed by a value that may be empty
};

// One option form; apply gets the part of the token after the form, which is empty for Exact, and
// returns false to reject the whole command.
struct OptionRule {
    const char* form;
    Match match;
    bool (*apply)(const char* value, ParseTarget& target);
};

// All digits, at least one, and no larger than limit.
bool ParseDigits(const char* text, std::uint64_t limit, std::uint64_t& value)
{
    // Unsigned: no sign is taken, and every character must be a digit.
    const char* end = text + std::strlen(text);
    value = 0;
    // Every character must be consumed, so "12a" stops at 'a' and fails. An empty text fails as
    // invalid. For an unsigned type from_chars takes neither '+' nor '-', and a number beyond 64
    // bits fails as out of range before the limit is checked.
    const auto [stop, error] = std::from_chars(text, end, value);
    return error == std::errc() && stop == end && value <= limit;
}

// atoi without its overflow: leading digits after an optional sign, clamped.
std::int32_t LenientNumber(const char* text)
{
    // Unlike ParseDigits this never fails: "12abc" gives 12, and "abc" or a bare "-" gives 0,
    // because from_chars on an empty range reports an error and leaves value at 0.
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    const char* digitsEnd = text;
    while (*digitsEnd >= '0' && *digitsEnd <= '9') {
        ++digitsEnd;
    }
    std::int64_t value = 0;
    // Magnitudes past the 32-bit maximum clamp to 2147483647, even ones too long for 64 bits.
    // Negation happens afterwards, so "-99999999999" gives -2147483647 rather than the 32-bit
    // minimum.
    if (std::from_chars(text, digitsEnd, value).ec == std::errc::result_out_of_range ||
        value > std::numeric_limits<std::int32_t>::max()) {
        value = std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

// A text longer than kMaxTextLength is rejected and the field is left unchanged. Otherwise the
// terminator is copied too, so the field needs room for kMaxTextLength plus one.
bool StoreText(char (&field)[ParsedCommand::kTextFieldSize], const char* value)
{
    const std::size_t length = std::strlen(value);
    if (length > ParsedCommand::kMaxTextLength) {
        return false;
    }
    std::memcpy(field, value, length + 1);
    return true;
}

// 1 to 4 fields of digits separated by ':'.
bool StoreDeviceId(const char* value, ParsedCommand& command)
{
    // Fields not given stay -1: "3:1" yields {3, 1, -1, -1}.
    std::int32_t fields[4] = {-1, -1, -1, -1};
    int count = 0;
    const char* fieldStart = value;
    for (const char* p = value;; ++p) {
        if (*p != ':' && *p != '\0') {
            continue;
        }
        // Each field is copied into a zeroed 16-byte buffer so ParseDigits sees it alone; the
        // length check below keeps room for the terminator.
        char digits[16] = {};
        const std::size_t length = static_cast<std::size_t>(p - fieldStart);
        std::uint64_t number = 0;
        // A fifth field rejects the whole value. So does an empty field (a leading, trailing or
        // doubled ':') or a field of 16 or more characters.
        if (count == 4 || length == 0 || length >= sizeof digits) {
            return false;
        }
        std::memcpy(digits, fieldStart, length);
        if (!ParseDigits(digits, std::numeric_limits<std::int32_t>::max(), number)) {
            return false;
        }
        fields[count++] = static_cast<std::int32_t>(number);
        if (*p == '\0') {
            break;
        }
        fieldStart = p + 1;
    }
    // The four values reach the command only after every field has parsed, so a rejected id leaves
    // deviceId as it was.
    std::memcpy(command.deviceId, fields, sizeof fields);
    return true;
}

bool SetSpeed(const char* value, ParseTarget& t)
{
    std::uint64_t number = 0;
    if (!ParseDigits(value, std::numeric_limits<std::int32_t>::max(), number)) {
        return false;
    }
    t.command.speedValue = static_cast<std::int32_t>(number);
    return true;
}

bool SetTestSize(const char* value, ParseTarget& t)
{
    std::uint64_t number = 0;
    if (!ParseDigits(value, std::numeric_limits<std::uint32_t>::max(), number)) {
        return false;
    }
    t.command.testSizeMb = static_cast<std::uint32_t>(number);
    return true;
}

// Flag and mode setters ignore the value, which is always empty for the Exact rules they are used
// with.
template <bool ParsedCommand::*Field>
bool SetFlag(const char*, ParseTarget& t)
{
    t.command.*Field = true;
    return true;
}

template <std::int32_t ParsedCommand::*Field, std::int32_t Value>
bool SetMode(const char*, ParseTarget& t)
{
    t.command.*Field = Value;
    return true;
}

template <char (ParsedCommand::*Field)[ParsedCommand::kTextFieldSize]>
bool SetText(const char* value, ParseTarget& t)
{
    return StoreText(t.command.*Field, value);
}

// Written to the shared flags, not the command, so the reset at the start of each parse leaves it
// set; the store stands even if a later token rejects the command.
template <std::atomic<bool> PersistentFlags::*Flag>
bool SetPersistent(const char*, ParseTarget& t)
{
    (t.flags.*Flag).store(true);
    return true;
}

// Lenient, unlike the other numeric options: "-getByIndex:7x" sets 7, "-getByIndex:x" sets 0, and
// it never rejects.
bool SetDeviceIndex(const char* value, ParseTarget& t)
{
    t.command.deviceIndex = LenientNumber(value);
    return true;
}

bool SetDeviceId(const char* value, ParseTarget& t) { return StoreDeviceId(value, t.command); }

// The first rule whose form matches decides; the order matters ("-speed"
// before "-speed:", "-id:x" before "-id:", "-f:" before "-fr").
constexpr OptionRule kOptionRules[] = {
    {"-nov:", Match::PrefixOrEmpty, SetText<&ParsedCommand::noVersionText>},
    {"-nr", Match::Exact, SetFlag<&ParsedCommand::nrOption>},
    {"-speed", Match::Exact, SetFlag<&ParsedCommand::showSpeed>},
    {"-compdefault", Match::Exact, SetFlag<&ParsedCommand::showCompressionMode>},
    {"-load", Match::Exact, SetFlag<&ParsedCommand::showLoadMode>},
    {"-speed:", Match::Prefix, SetSpeed},
    {"-compdefault:scsi", Match::Exact, SetMode<&ParsedCommand::compressionMode, 0>},
    {"-compdefault:on", Match::Exact, SetMode<&ParsedCommand::compressionMode, 1>},
    {"-compdefault:off", Match::Exact, SetMode<&ParsedCommand::compressionMode, 2>},
    {"-load:on", Match::Exact, SetMode<&ParsedCommand::loadMode, 0>},
    {"-load:hold", Match::Exact, SetMode<&ParsedCommand::loadMode, 1>},
    {"-load:off", Match::Exact, SetMode<&ParsedCommand::loadMode, 2>},
    {"-id:x", Match::Exact, SetFlag<&ParsedCommand::anyDeviceId>},
    {"-getByIndex:", Match::Prefix, SetDeviceIndex},
    {"-id:", Match::Prefix, SetDeviceId},
    {"-ts:", Match::Prefix, SetTestSize},
    {"-sn:", Match::Prefix, SetText<&ParsedCommand::serialText>},
    {"-fcontroller:", Match::Prefix, SetText<&ParsedCommand::controllerFile>},
    {"-frobot:", Match::Prefix, SetText<&ParsedCommand::robotFile>},
    {"-f:", Match::Prefix, SetText<&ParsedCommand::outputFile>},
    {"-o:", Match::Prefix, SetText<&ParsedCommand::otherText>},
    {"-fr", Match::Exact, SetFlag<&ParsedCommand::retensionOnLoad>},
    {"-i", Match::Exact, SetPersistent<&PersistentFlags::ignoreVersion>},
    {"-e", Match::Exact, SetPersistent<&PersistentFlags::errorReport>},
    {"-oem", Match::Exact, SetPersistent<&PersistentFlags::oemOverride>},
};

// The value part of token when it has the rule's form, else nullptr.
const char* MatchRule(const OptionRule& rule, const char* token)
{
    const std::size_t formLength = std::strlen(rule.form);
    if (rule.match == Match::Exact) {
        // For Exact the returned value points at the token's terminator, an empty but non-null
        // string, so only null means no match.
        return std::strcmp(token, rule.form) == 0 ? token + formLength : nullptr;
    }
    if (std::strncmp(token, rule.form, formLength) != 0) {
        return nullptr;
    }
    const char* value = token + formLength;
    // Prefix needs at least one character after the form, so "-ts:" matches nothing; PrefixOrEmpty
    // lets "-nov:" through with an empty value.
    return rule.match == Match::Prefix && *value == '\0' ? nullptr : value;
}

bool ApplyOption(const char* token, ParseTarget& target)
{
    for (const OptionRule& rule : kOptionRules) {
        if (const char* value = MatchRule(rule, token)) {
            // The first matching rule decides alone: if its apply refuses the value, no later rule
            // is tried, so "-id:abc" fails at "-id:".
            return rule.apply(value, target);
        }
    }
    return false;
}

// Exact, case-sensitive comparison against each row's word in table order; None when no row has
// the word.
CommandCode LookUpCommandWord(const TextBuffer& word)
{
    for (const CommandRow& row : CommandRows()) {
        if (std::strcmp(word.CStr(), row.word) == 0) {
            return row.code;
        }
    }
    return CommandCode::None;
}

}  // namespace

// Characters gather in the current slot until a ';'. A ';' on an empty slot is skipped, so leading
// or doubled separators add no tokens. A filled slot is trimmed and the next begins, and after
// kMaxTokens tokens the rest of the text is ignored.
void SplitCommand(const char* text, CommandTokens& tokens)
{
    // Every slot is cleared first because count is derived from which slots hold text, and
    // leftovers from an earlier text would otherwise be counted.
    for (TextBuffer& slot : tokens.slots) {
        slot.Clear();
    }
    const TextBuffer command(text);
    int current = 0;
    for (const char* p = command.CStr(); *p != '\0'; ++p) {
        TextBuffer& slot = tokens.slots[static_cast<std::size_t>(current)];
        if (*p != ';') {
            slot.AppendChar(*p);
            continue;
        }
        if (slot.IsEmpty()) {
            continue;
        }
        slot.Trim();
        if (++current == CommandTokens::kMaxTokens) {
            break;
        }
    }
    // For "get; ;-speed;" the second slot trims to empty, so count is 1 and "-speed" is never
    // parsed.
    tokens.count = 0;
    while (tokens.count < CommandTokens::kMaxTokens &&
           !tokens.slots[static_cast<std::size_t>(tokens.count)].IsEmpty()) {
        ++tokens.count;
    }
}

bool ParseCommandText(const char* text, CommandTokens& tokens, ParsedCommand& command, PersistentFlags& flags)
{
    // Reset first so nothing from a previous text survives, even when this text is rejected early.
    command = ParsedCommand{};
    SplitCommand(text, tokens);
    if (tokens.count == 0) {
        return false;
    }
    const CommandCode code = LookUpCommandWord(tokens.slots[0]);
    // Only set and get demand an option token; other words are accepted alone, but any options
    // they carry must still parse.
    const bool needsOption = code == CommandCode::Set || code == CommandCode::Get;
    if (code == CommandCode::None || (needsOption && tokens.count < 2)) {
        return false;
    }
    // The code is stored before the options, so a command rejected by an option still carries it.
    command.code = code;
    ParseTarget target{command, flags};
    // Options apply left to right, so a repeated option keeps its last value: "-ts:5;-ts:9" leaves
    // 9.
    for (int index = 1; index < tokens.count; ++index) {
        if (!ApplyOption(tokens.slots[static_cast<std::size_t>(index)].CStr(), target)) {
            return false;
        }
    }
    return true;
}

namespace {

std::string Quoted(const char* text) { return std::string("\"") + text + "\""; }

// Why one option token is refused.
std::string DescribeInvalidOption(const char* token)
{
    // ApplyOption has already failed, so a token matched by any form means the first matching rule
    // refused its value, as with "-ts:abc".
    for (const OptionRule& rule : kOptionRules) {
        if (MatchRule(rule, token) != nullptr) {
            return Quoted(token) + " has a value the option does not take.";
        }
    }
    // A token equal to a Prefix form, such as "-ts:", matched nothing only because its value is
    // empty.
    for (const OptionRule& rule : kOptionRules) {
        if (rule.match == Match::Prefix && std::strcmp(token, rule.form) == 0) {
            return Quoted(token) + " needs a value after the colon.";
        }
    }
    return Quoted(token) + " is not an option.";
}

}  // namespace

// The checks follow ParseCommandText's own order, so the sentence names the first reason that
// parse stopped.
std::string DescribeInvalidCommand(const char* text)
{
    // The persistent flags set while re-parsing are local and dropped on return.
    CommandTokens tokens;
    ParsedCommand command;
    PersistentFlags flags;
    if (ParseCommandText(text, tokens, command, flags)) {
        return std::string();
    }
    if (tokens.count == 0) {
        return "The command is empty.";
    }
    const TextBuffer& word = tokens.slots[0];
    const CommandCode code = LookUpCommandWord(word);
    if (code == CommandCode::None) {
        return Quoted(word.CStr()) + " is not a command word.";
    }
    if (tokens.count < 2) {
        return Quoted(word.CStr()) + " needs at least one option.";
    }
    for (int index = 1; index < tokens.count; ++index) {
        // Each option is tried on a fresh command, since only whether it applies matters here.
        command = ParsedCommand{};
        ParseTarget target{command, flags};
        const char* token = tokens.slots[static_cast<std::size_t>(index)].CStr();
        if (!ApplyOption(token, target)) {
            return DescribeInvalidOption(token);
        }
    }
    // Reached only if every option applies on its own.
    return "The command is not valid.";
}

std::vector<std::string> OptionForms()
{
    std::vector<std::string> forms;
    for (const OptionRule& rule : kOptionRules) {
        forms.emplace_back(rule.form);
    }
    return forms;
}
