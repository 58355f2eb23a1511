// The command language: "word;-option;-option:value;". Splitting cuts the text
// into trimmed tokens; parsing checks every option against the rule table and
// fills a ParsedCommand.
#pragma once

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "app/ParsedCommand.h"
#include "util/TextBuffer.h"

struct CommandTokens {
    static constexpr int kMaxTokens = 64;
    std::array<TextBuffer, kMaxTokens> slots;
    // Leading non-empty slots; an all-space token ends the list.
    int count = 0;
};

// Options that stay set for every later command once given.
struct PersistentFlags {
    std::atomic<bool> ignoreVersion{false};
    std::atomic<bool> oemOverride{false};
    std::atomic<bool> errorReport{false};
};

void SplitCommand(const char* text, CommandTokens& tokens);

// Resets command, splits text into tokens (scratch space) and parses them.
// False when the command is invalid; options before the offending token have
// already taken effect, persistent flags included.
bool ParseCommandText(const char* text, CommandTokens& tokens, ParsedCommand& command, PersistentFlags& flags);

// Which part of an invalid command text is wrong, as one sentence; empty for a
// valid text. Parses on scratch state: nothing of the engine changes.
std::string DescribeInvalidCommand(const char* text);

// The form of every option rule, in the order they are tried.
std::vector<std::string> OptionForms();
