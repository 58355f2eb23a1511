/*
 * Checks a command string before it reaches the engine and returns why it would be refused, or an
 * empty string when it would not. CommandTextRefusal runs its checks in a fixed order: the total
 * length, then control characters across the tokens split at ';', then each non-blank token (a
 * blank token before it, the token count, the -getByIndex: value), and last a full
 * ParseCommandText for an upgrade without its image. The first failing check's message is
 * returned, so a later check never runs on a string an earlier one refused.
 */
#include "cli/CommandTextCheck.h"

#include <algorithm>
#include <vector>

#include "app/CommandParser.h"
#include "util/TextBuffer.h"

namespace {

// Bytes below 0x20 and DEL; the unsigned cast keeps bytes above 0x7F, which are negative where
// char is signed, from counting as control characters.
bool IsControl(char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F; }

// A control character counts as blank, so a TAB or line break is trimmed like a space.
bool IsBlank(char ch) { return ch == ' ' || IsControl(ch); }

std::string ControlName(char ch)
{
    switch (ch) {
    case '\t': return "a TAB";
    case '\r': return "a carriage return";
    case '\n': return "a line break";
    default: return "a control character";
    }
}

struct Token {
    std::string text;  // as typed, blanks around it kept
    bool ended;        // a ';' follows it
};

// Gives one more token than there are semicolons; only the last has ended false, and it may be
// empty. Example: "a;;b;" gives "a", "", "b" (all ended) and a final "" (not ended).
std::vector<Token> SplitAtSemicolons(const std::string& text)
{
    std::vector<Token> tokens;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(';', start);
        tokens.push_back(
            {text.substr(start, end == std::string::npos ? std::string::npos : end - start), end != std::string::npos});
        if (end == std::string::npos) {
            return tokens;
        }
        start = end + 1;
    }
}

std::string Trim(const std::string& text)
{
    const auto first = std::find_if_not(text.begin(), text.end(), IsBlank);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), IsBlank).base();
    // For an all-blank text, first reaches end and last reaches begin, so first < last fails and
    // the result is empty.
    return first < last ? std::string(first, last) : std::string();
}

// A control character cuts the engine's copy of the text there; only blanks may follow it.
std::string ControlRefusal(const std::vector<Token>& tokens)
{
    for (std::size_t at = 0; at < tokens.size(); ++at) {
        const std::string& text = tokens[at].text;
        const auto control = std::find_if(text.begin(), text.end(), IsControl);
        if (control == text.end()) {
            continue;
        }
        // The tail of this token from the control character on must be blank, and every later
        // token must trim to empty; the loop stops at the first one that does not.
        bool restBlank = std::all_of(control, text.end(), IsBlank);
        for (std::size_t later = at + 1; later < tokens.size() && restBlank; ++later) {
            restBlank = Trim(tokens[later].text).empty();
        }
        if (!restBlank) {
            // May be empty when the control character opens the token.
            const std::string before = Trim(std::string(text.begin(), control));
            return "\"" + before + "\" holds " + ControlName(*control) + "; a command string takes none";
        }
    }
    return {};
}

std::string OptionRefusal(const std::string& token)
{
    const std::string index = "-getByIndex:";
    if (token.rfind(index, 0) == 0) {
        const std::string value = token.substr(index.size());
        // 1 to 9 digits only, so the number always fits an int; "-getByIndex:", "-getByIndex:1x"
        // and a 10-digit value are refused. Tokens without this prefix are not checked.
        const bool digits = !value.empty() && value.size() < 10 &&
                            std::all_of(value.begin(), value.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
        if (!digits) {
            return "\"" + token + "\": -getByIndex: takes a device number (see quellan-cli list)";
        }
    }
    return {};
}

}  // namespace

std::string CommandTextRefusal(const std::string& text)
{
    // Counts every byte of the whole string, semicolons and blanks included.
    if (text.size() > std::size_t(TextBuffer::kMaxLength)) {
        return "the command string is " + std::to_string(text.size()) + " characters long; at most " +
               std::to_string(TextBuffer::kMaxLength) + " are taken";
    }
    const std::vector<Token> tokens = SplitAtSemicolons(text);
    if (std::string why = ControlRefusal(tokens); !why.empty()) {
        return why;
    }
    int count = 0;
    // Only a blank token followed by ';' sets this, so trailing blanks after the last ';' (as in
    // "rewind; ") pass.
    bool blankBefore = false;
    for (const Token& token : tokens) {
        const std::string trimmed = Trim(token.text);
        if (trimmed.empty()) {
            // ";;" is skipped, but a token of blanks ends the command there.
            blankBefore = blankBefore || (token.ended && !token.text.empty());
            continue;
        }
        if (blankBefore) {
            return "a part of only blanks before \"" + trimmed + "\" would end the command there; remove it";
        }
        // Only non-blank tokens count; the first one over the limit is the one named in the
        // message.
        if (++count > CommandTokens::kMaxTokens) {
            return "the command string has more than " + std::to_string(CommandTokens::kMaxTokens) +
                   " parts; the rest from \"" + trimmed + "\" would be left out";
        }
        if (std::string why = OptionRefusal(trimmed); !why.empty()) {
            return why;
        }
    }
    // A string that does not parse is not refused here; only a parsed upgrade with an empty
    // outputFile is.
    CommandTokens scratch;
    ParsedCommand parsed;
    PersistentFlags flags;
    if (ParseCommandText(text.c_str(), scratch, parsed, flags) && parsed.code == CommandCode::Upgrade &&
        parsed.outputFile[0] == '\0') {
        return "upgrade needs -f:FILE, the firmware image, for example 'upgrade;-f:l2u_1390.img;'";
    }
    return {};
}
