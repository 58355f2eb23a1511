// The command line of quellan-cli.
#pragma once

#include <string>

struct CliOptions {
    enum class Mode { Help, HelpCommands, List, Run, Invalid };

    Mode mode = Mode::Invalid;
    int device = -1;  // --device; -1 when not given
    bool yes = false;
    std::string saveFile;
    std::string command;
    std::string error;  // why the line is invalid
};

CliOptions ParseCliOptions(int argc, const char* const* argv);

extern const char* const kCliHelpText;

// Every command word with what it does, its options and their limits, then
// every option; made from the command table, so it lists what the parser takes.
std::string CommandHelpText();
