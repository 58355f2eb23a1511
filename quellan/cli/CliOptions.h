// The command line of quellan-cli.
#pragma once

#include <string>

struct CliOptions {
    enum class Mode { Help, HelpCommands, Version, List, Run, Health, Invalid };

    Mode mode = Mode::Invalid;
    std::string device;  // --device as given: number, serial, node, H:C:T:L or class name; empty when not given
    bool yes = false;
    bool json = false;  // --json: one JSON document on standard output instead of the text
    std::string saveFile;
    std::string command;
    std::string error;  // why the line is invalid
};

CliOptions ParseCliOptions(int argc, const char* const* argv);

// quellan-cli --help; its list of command words comes from the command table.
std::string CliHelpText();
extern const char* const kCliVersionText;

// Every command word with what it does, its options and their limits, then
// every option; made from the command table, so it lists what the parser takes.
std::string CommandHelpText();
