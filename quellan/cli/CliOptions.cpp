/*
 * Builds the command-line front end's help texts and turns argv into a CliOptions. ParseCliOptions
 * looks at the help and version forms first, then hands list and health to ParseReport and run to
 * ParseRun; both share TakeDevice for the drive option. Each parse error comes back as a
 * CliOptions in Invalid mode carrying the message, so the caller has one value to check. The help
 * texts join fixed paragraphs with the command table's rows and the family traits, wrapped by
 * AppendWrapped.
 */
#include "cli/CliOptions.h"

#include <charconv>
#include <cstring>
#include <vector>

#include "app/CommandTable.h"
#include "family/FamilyTraits.h"

namespace {

// Ends with a blank line so the wrapped paragraph of command words follows it directly.
const char* const kHelpBeforeCommands =
    "Usage: quellan-cli list [--json]\n"
    "       quellan-cli run [--device DRIVE] [--yes] [--save FILE] [--json] COMMAND\n"
    "       quellan-cli health [--device DRIVE] [--json]\n"
    "       quellan-cli help commands\n"
    "       quellan-cli --help | --version\n"
    "\n"
    "The tape drive diagnostics without a window. list, run and health first\n"
    "find the supported tape drives and loaders as the program does at start.\n"
    "\n"
    "  list      prints, for every device found, its number, the caption of its\n"
    "            page and its connection, identity and serial lines, and its\n"
    "            Linux device nodes and H:C:T:L address where the host knows\n"
    "            them. A drive another program holds keeps its number (shown as\n"
    "            in use); units found but not supported follow, each with why.\n"
    "  run       runs one command string on one drive, for example\n"
    "            'rwtest;-ts:20;', printing every output line as the log list\n"
    "            shows it (a blank line is a line holding one space). Progress\n"
    "            is drawn on standard error when it is a terminal.\n"
    "  health    reads, without moving the tape or resetting a counter, the\n"
    "            drive's TapeAlert flags (log page 2Eh) with their severity and\n"
    "            the action each asks for, its write and read error counters\n"
    "            (02h, 03h) and usage counters (0Ch, 14h) by name, whether a\n"
    "            tape is loaded or write protected and whether it asks for a\n"
    "            cleaning; the pages a drive does not offer are named. Without\n"
    "            --device: every drive of list.\n"
    "  --json    (list, run, health) one JSON document on standard output and\n"
    "            nothing else; errors and questions stay on standard error. The\n"
    "            schemas are docs/schema/quellan-cli-{list,run,health}.json.\n"
    "\n"
    "Options of run (--device also for health):\n"
    "  --device DRIVE  the drive, named by any of (also --device=DRIVE):\n"
    "                  its number in list (2), its serial number exactly as\n"
    "                  list shows it (DS41234), a device node (/dev/nst0,\n"
    "                  /dev/st0, /dev/sg3, /dev/sch0, /dev/tape/by-id/...; links\n"
    "                  are followed), its Linux address as lsscsi prints it\n"
    "                  (3:0:4:0) or its class device name (Tape0, Changer0).\n"
    "                  Without it: the drive the command's -sn:SERIAL,\n"
    "                  -id:PORT[:BUS[:TARGET[:LUN]]] or -getByIndex:N names,\n"
    "                  else 0. A value naming no drive or several, or names\n"
    "                  that disagree (--device and -sn:, -sn: and -id:), stop\n"
    "                  the run before any drive command (status 2).\n"
    "  --yes        answer yes to the data-loss and firmware warnings and to\n"
    "               the downgrade question, naming the drive on standard error.\n"
    "               Without it they are asked on a terminal (y/N), naming the\n"
    "               drive, and cancelled when there is none.\n"
    "  --save FILE  append the output lines to FILE, one per line; a FILE that\n"
    "               cannot be written stops the run before the drive is touched\n"
    "\n"
    "A command string is refused whole (status 2, nothing sent) when the engine\n"
    "could only take part of it: more than 64 parts, more than 4094 characters,\n"
    "a control character (TAB, CR, LF) inside it, a part of only blanks, a\n"
    "-getByIndex: that is not a number, or upgrade without -f:.\n"
    "\n"
    "Devices are reached through the hosts named by SCSI_HOSTS, for example\n"
    "SCSI_HOSTS=emulated:data/devices/demo.devices; SCSI_HOSTS_OS=win9x takes\n"
    "the ASPI path instead of the Windows NT pass-through.\n"
    "\n";

// Follows the words of the command table, wrapped with them.
const char* const kAfterCommandWords = "eeprom, cmemory and trace write the drive's bytes to";

// Begins mid-sentence: it continues kAfterCommandWords, which CliHelpText wraps together with the
// list of command words.
const char* const kHelpAfterCommands =
    "the file named with -f:, for example 'eeprom;-f:eeprom.bin;'; upgrade\n"
    "reads its image from -f:. 'quellan-cli help commands' lists every command\n"
    "with its options and their limits, and how each family's images are named.\n"
    "\n"
    "Ctrl-C, Ctrl-\\, SIGTERM and SIGHUP end a tape test at the next drive\n"
    "command, with the tape rewound; a firmware download is never stopped\n"
    "midway: it runs to its end first. A closed standard output ends the output\n"
    "only.\n"
    "\n"
    "Exit status:\n"
    "  0  the operation succeeded (list: devices were found; health: no\n"
    "     TapeAlert flag of severity warning or critical is set)\n"
    "  1  the operation failed or reported a failure (a failed test verdict, a\n"
    "     setting the drive refused), or --save could not append its lines;\n"
    "     health: a drive has a TapeAlert flag of warning or critical set\n"
    "  2  the command or the command line was invalid, it named no single\n"
    "     drive, the --save file cannot be written, it was cancelled, it was\n"
    "     interrupted by a signal, or standard output was closed or could not\n"
    "     be written (a full disk; also for list and help)\n"
    "  3  no supported device (after the no-devices text), or the drive named\n"
    "     is in use by another program or cannot be opened\n";

// Width of the command reference lines; the paragraph of command words uses the narrower overview
// width.
constexpr std::size_t kHelpWidth = 78;
constexpr std::size_t kOverviewWidth = 72;

// Appends text word by word, lines no wider than width, each starting with indent.
void AppendWrapped(std::string& out, const std::string& text, const std::string& indent, std::size_t width = kHelpWidth)
{
    std::string line = indent;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        end = end == std::string::npos ? text.size() : end;
        const std::string word = text.substr(at, end - at);
        // A break happens only when the line already holds a word, so a word longer than the width
        // stands alone on its own line. With width 10 and no indent, "abcd efgh" stays on one line
        // (4+1+4=9), while "abcdef ghij" breaks (6+1+4=11).
        if (line.size() > indent.size() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line = indent;
        }
        line += (line.size() > indent.size() ? " " : "") + word;
        // Moving past the space that ended the word; at the last word this steps past the end and
        // ends the loop.
        at = end + 1;
    }
    out += line + "\n";
}

// "1 or 3" for the characters "13".
std::string Alternatives(const char* characters)
{
    std::string text;
    for (const char* at = characters; *at != '\0'; ++at) {
        // The first character gets no separator, the last gets " or ", the others ", ": "134"
        // gives "1, 3 or 4" and a single character stands alone.
        text += std::string(at == characters ? "" : (at[1] == '\0' ? " or " : ", ")) + *at;
    }
    return text;
}

// How upgrade tells a family's image by its file name (compared in lower case).
std::string ImageNameRule(const DriveFamilyTraits& row)
{
    std::string text = std::string(row.name) + ": NAME." + row.imageExtension + ", at least 7 characters; ";
    const std::string second = Alternatives(row.imageSecondChars);
    // LTO-named images have two forms, told apart by whether the name holds a '-'; the other
    // families have one form.
    if (row.imageVersion == ImageVersion::LtoName) {
        text += "with a '-', the 2nd character is " + second + ", the one after the last '-' is " +
                Alternatives(row.imageLineDigits) +
                " and characters 2-5 are the version; without a '-', the version is 1 and characters 2-4";
    } else {
        text += "the 2nd character is " + second +
                (row.imageSecondFollowsRevision ? " (the first character of the drive's revision, when it is one)"
                                                : std::string()) +
                " and characters 2-5 are the version";
    }
    return text + ". e.g. " + row.imageExample;
}

}  // namespace

std::string CliHelpText()
{
    std::string words;
    // Commands are listed in their overview rank, not in table order.
    const std::vector<const CommandRow*> rows = RowsByOverviewRank();
    for (std::size_t index = 0; index < rows.size(); ++index) {
        // Separators give "a, b and c" for three words, "a and b" for two and just "a" for one.
        const char* separator = index == 0 ? "" : (index + 1 == rows.size() ? " and " : ", ");
        words += separator + std::string(rows[index]->word);
    }
    std::string text = kHelpBeforeCommands;
    AppendWrapped(text, "Commands: " + words + ". " + kAfterCommandWords, "", kOverviewWidth);
    return text + kHelpAfterCommands;
}

// QUELLAN_VERSION must expand to a string literal, since it is joined with its neighbours at
// compile time.
const char* const kCliVersionText = "quellan-cli " QUELLAN_VERSION "\n";

std::string CommandHelpText()
{
    std::string text =
        "A command is a word and options, each ended by ';', for example\n"
        "'rwtest;-ts:20;-e;'. Words and options are case-sensitive; blanks around\n"
        "a token are ignored; options may come in any order, the last one wins,\n"
        "and an option a command does not use is accepted and ignored.\n\nCommands:\n";
    // Each command puts its word on its own line, with its usage and an example wrapped under it
    // at a six-space indent.
    for (const CommandRow& row : CommandRows()) {
        text += "  " + std::string(row.word) + "\n";
        AppendWrapped(text, UsageText(row), "      ");
        AppendWrapped(text, std::string("e.g. ") + row.example, "      ");
    }
    text +=
        "\nFirmware image names (upgrade -f:): the family's rule below, and the two\n"
        "characters before the '.' are the OEM code, which must be the drive's (the\n"
        "number after the last '-' of its firmware revision, 0 without one) unless\n"
        "-oem is given. A newer version is taken at once; an older or equal one\n"
        "only after a question (or -i).\n";
    for (const DriveFamilyTraits& row : kDriveFamilyTraits) {
        // Families with no image extension take no upgrade image and get no naming rule.
        if (row.imageExtension != nullptr) {
            AppendWrapped(text, ImageNameRule(row), "  ");
        }
    }
    text += "\nOptions:\n";
    // Each option's sample goes on its own line, with its meaning wrapped beneath it.
    for (const OptionHelp& option : OptionHelpRows()) {
        text += "  " + std::string(option.sample) + "\n";
        AppendWrapped(text, option.meaning, "      ");
    }
    return text;
}

namespace {

// Every parse failure goes through here, so the caller sees one Invalid mode whatever the cause.
CliOptions Invalid(const std::string& why)
{
    CliOptions options;
    options.mode = CliOptions::Mode::Invalid;
    options.error = why;
    return options;
}

// --device VALUE or --device=VALUE at argv[*index]; false (with the error set) for a missing value.
bool TakeDevice(int argc, const char* const* argv, int* index, CliOptions& options)
{
    const char* arg = argv[*index];
    // IsDeviceOption lets only "--device" or "--device=..." reach here, so arg[8] is either the
    // terminator or '='.
    const bool joined = arg[8] == '=';
    const char* value = joined ? arg + 9 : (*index + 1 < argc ? argv[*index + 1] : nullptr);
    // A missing or empty value, or one starting with '-', is refused, so "--device --json" does
    // not take --json as the drive; a repeated --device keeps the last value.
    if (value == nullptr || value[0] == '\0' || value[0] == '-') {
        options = Invalid(
            "--device needs a drive: its number, serial number, device node, H:C:T:L or class "
            "device name (see quellan-cli list)");
        return false;
    }
    options.device = value;
    *index += joined ? 0 : 1;
    return true;
}

bool IsDeviceOption(const char* arg)
{
    return std::strcmp(arg, "--device") == 0 || std::strncmp(arg, "--device=", 9) == 0;
}

// list [--json] and health [--device DRIVE] [--json].
CliOptions ParseReport(int argc, const char* const* argv, CliOptions::Mode mode)
{
    CliOptions options;
    options.mode = mode;
    // Arguments after the action are read from argv[2] onward; --device is taken only for health,
    // so "list --device 2" is reported as "list does not take --device".
    for (int index = 2; index < argc; ++index) {
        const char* arg = argv[index];
        if (std::strcmp(arg, "--json") == 0) {
            options.json = true;
        } else if (mode == CliOptions::Mode::Health && IsDeviceOption(arg)) {
            if (!TakeDevice(argc, argv, &index, options)) {
                return options;
            }
        } else {
            return Invalid(std::string(mode == CliOptions::Mode::List ? "list" : "health") + " does not take " + arg);
        }
    }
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
        if (IsDeviceOption(arg)) {
            if (!TakeDevice(argc, argv, &index, options)) {
                return options;
            }
        } else if (std::strcmp(arg, "--json") == 0) {
            options.json = true;
        } else if (std::strcmp(arg, "--yes") == 0) {
            options.yes = true;
        } else if (std::strcmp(arg, "--save") == 0) {
            // Only a missing or empty name is refused, so a file name may start with '-'.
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
    // "help commands" only in exactly this form; "help commands x" falls through to the general
    // help below.
    if (std::strcmp(action, "help") == 0 && argc == 3 && std::strcmp(argv[2], "commands") == 0) {
        CliOptions options;
        options.mode = CliOptions::Mode::HelpCommands;
        return options;
    }
    // --version only on its own; "--version x" reaches the unknown-action error at the end.
    if (std::strcmp(action, "--version") == 0 && argc == 2) {
        CliOptions options;
        options.mode = CliOptions::Mode::Version;
        return options;
    }
    if (std::strcmp(action, "--help") == 0 || std::strcmp(action, "-h") == 0 || std::strcmp(action, "help") == 0) {
        CliOptions options;
        options.mode = CliOptions::Mode::Help;
        return options;
    }
    // --help after the action wins over any parse error and over any option value, so "run --save
    // --help" prints the help.
    for (int index = 2; index < argc; ++index) {
        if (std::strcmp(argv[index], "--help") == 0) {
            CliOptions options;
            options.mode = CliOptions::Mode::Help;
            return options;
        }
    }
    if (std::strcmp(action, "list") == 0) {
        return ParseReport(argc, argv, CliOptions::Mode::List);
    }
    if (std::strcmp(action, "health") == 0) {
        return ParseReport(argc, argv, CliOptions::Mode::Health);
    }
    if (std::strcmp(action, "run") == 0) {
        return ParseRun(argc, argv);
    }
    return Invalid(std::string("unknown action ") + action);
}
