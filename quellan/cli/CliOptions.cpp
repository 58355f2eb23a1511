#include "cli/CliOptions.h"

#include <charconv>
#include <cstring>

#include "app/CommandTable.h"

const char* const kCliHelpText =
    "Usage: quellan-cli list\n"
    "       quellan-cli run [--device N] [--yes] [--save FILE] COMMAND\n"
    "       quellan-cli help commands\n"
    "       quellan-cli --help\n"
    "\n"
    "The tape drive diagnostics without a window. Both forms first find the\n"
    "supported tape drives and loaders as the program does at start.\n"
    "\n"
    "  list      prints, for every device found, its index, the caption of its\n"
    "            page and its connection, identity and serial lines.\n"
    "  run       makes device N the current drive and runs one command string,\n"
    "            for example 'rwtest;-getByIndex:0;-ts:20;', printing every\n"
    "            output line as the log list shows it (a blank line is a line\n"
    "            holding one space). Progress is drawn on standard error when it\n"
    "            is a terminal.\n"
    "\n"
    "Options of run:\n"
    "  --device N   the device to use (see list); default: the number of a\n"
    "               -getByIndex: option in COMMAND, else 0\n"
    "  --yes        answer yes to the data-loss and firmware warnings and to\n"
    "               the downgrade question. Without it they are asked on a\n"
    "               terminal (y/N) and cancelled when there is none.\n"
    "  --save FILE  append the output lines to FILE, one per line\n"
    "\n"
    "Devices are reached through the hosts named by SCSI_HOSTS, for example\n"
    "SCSI_HOSTS=emulated:data/devices/demo.devices; SCSI_HOSTS_OS=win9x takes\n"
    "the ASPI path instead of the Windows NT pass-through.\n"
    "\n"
    "Commands: rwtest, ctest, retension, etest, logpages, eeprom, cmemory,\n"
    "trace, enablecomp, disablecomp, compstatus, set, get, park, unpark,\n"
    "upgrade and show. eeprom, cmemory and trace write the drive's bytes to\n"
    "the file named with -f:, for example 'eeprom;-f:eeprom.bin;'; upgrade\n"
    "reads its image from -f:. 'quellan-cli help commands' lists every command\n"
    "with its options and their limits.\n"
    "\n"
    "Ctrl-C, Ctrl-\\, SIGTERM and SIGHUP end a tape test at the next drive\n"
    "command, with the tape rewound; a firmware download is never stopped\n"
    "midway: it runs to its end first. A closed standard output ends the output\n"
    "only.\n"
    "\n"
    "Exit status:\n"
    "  0  the operation succeeded (list: devices were found)\n"
    "  1  the operation failed or reported a failure (a failed test verdict, a\n"
    "     setting the drive refused), or --save could not write its file\n"
    "  2  the command or the command line was invalid, it was cancelled, it\n"
    "     was interrupted by a signal, or standard output was closed or could\n"
    "     not be written (a full disk; also for list and help)\n"
    "  3  no supported device (after the no-devices text)\n";

namespace {

constexpr std::size_t kHelpWidth = 78;

// Appends text word by word, lines no wider than kHelpWidth, each starting with indent.
void AppendWrapped(std::string& out, const std::string& text, const std::string& indent)
{
    std::string line = indent;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        end = end == std::string::npos ? text.size() : end;
        const std::string word = text.substr(at, end - at);
        if (line.size() > indent.size() && line.size() + 1 + word.size() > kHelpWidth) {
            out += line + "\n";
            line = indent;
        }
        line += (line.size() > indent.size() ? " " : "") + word;
        at = end + 1;
    }
    out += line + "\n";
}

}  // namespace

std::string CommandHelpText()
{
    std::string text =
        "A command is a word and options, each ended by ';', for example\n"
        "'rwtest;-ts:20;-e;'. Words and options are case-sensitive; blanks around\n"
        "a token are ignored; options may come in any order, the last one wins,\n"
        "and an option a command does not use is accepted and ignored.\n\nCommands:\n";
    for (const CommandRow& row : CommandRows()) {
        text += "  " + std::string(row.word) + "\n";
        AppendWrapped(text, row.usage, "      ");
        AppendWrapped(text, std::string("e.g. ") + row.example, "      ");
    }
    text += "\nOptions:\n";
    for (const OptionHelp& option : OptionHelpRows()) {
        text += "  " + std::string(option.sample) + "\n";
        AppendWrapped(text, option.meaning, "      ");
    }
    return text;
}

namespace {

bool ParseDeviceNumber(const char* text, int* number)
{
    if (text == nullptr || *text == '\0') {
        return false;
    }
    for (const char* at = text; *at != '\0'; ++at) {
        if (*at < '0' || *at > '9') {
            return false;
        }
    }
    const char* end = text + std::strlen(text);
    int value = 0;
    const auto [stop, error] = std::from_chars(text, end, value);
    if (error != std::errc() || stop != end) {
        return false;
    }
    *number = value;
    return true;
}

CliOptions Invalid(const std::string& why)
{
    CliOptions options;
    options.mode = CliOptions::Mode::Invalid;
    options.error = why;
    return options;
}

CliOptions ParseRun(int argc, const char* const* argv)
{
    CliOptions options;
    options.mode = CliOptions::Mode::Run;
    bool haveCommand = false;
    for (int index = 2; index < argc; ++index) {
        const char* arg = argv[index];
        const bool hasValue = index + 1 < argc;
        if (std::strcmp(arg, "--device") == 0) {
            if (!hasValue || !ParseDeviceNumber(argv[index + 1], &options.device)) {
                return Invalid("--device needs a device number");
            }
            ++index;
        } else if (std::strcmp(arg, "--yes") == 0) {
            options.yes = true;
        } else if (std::strcmp(arg, "--save") == 0) {
            if (!hasValue || argv[index + 1][0] == '\0') {
                return Invalid("--save needs a file name");
            }
            options.saveFile = argv[++index];
        } else if (std::strcmp(arg, "--") == 0 && hasValue && !haveCommand && index + 2 == argc) {
            options.command = argv[++index];
            haveCommand = true;
        } else if (arg[0] == '-' && arg[1] == '-') {
            return Invalid(std::string("unknown option ") + arg);
        } else if (haveCommand) {
            return Invalid("only one COMMAND may be given; quote a command string that holds spaces");
        } else {
            options.command = arg;
            haveCommand = true;
        }
    }
    if (!haveCommand) {
        return Invalid("run needs a COMMAND");
    }
    return options;
}

}  // namespace

CliOptions ParseCliOptions(int argc, const char* const* argv)
{
    if (argc < 2) {
        return Invalid("no action given");
    }
    const char* action = argv[1];
    if (std::strcmp(action, "help") == 0 && argc == 3 && std::strcmp(argv[2], "commands") == 0) {
        CliOptions options;
        options.mode = CliOptions::Mode::HelpCommands;
        return options;
    }
    if (std::strcmp(action, "--help") == 0 || std::strcmp(action, "-h") == 0 || std::strcmp(action, "help") == 0) {
        CliOptions options;
        options.mode = CliOptions::Mode::Help;
        return options;
    }
    for (int index = 2; index < argc; ++index) {
        if (std::strcmp(argv[index], "--help") == 0) {
            CliOptions options;
            options.mode = CliOptions::Mode::Help;
            return options;
        }
    }
    if (std::strcmp(action, "list") == 0) {
        if (argc > 2) {
            return Invalid("list takes no arguments");
        }
        CliOptions options;
        options.mode = CliOptions::Mode::List;
        return options;
    }
    if (std::strcmp(action, "run") == 0) {
        return ParseRun(argc, argv);
    }
    return Invalid(std::string("unknown action ") + action);
}
