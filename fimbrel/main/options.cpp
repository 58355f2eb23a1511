// Option scanning with argument permutation, every option letter with its
// checks, and the output set-up that follows the options.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "base/state_reset.h"
#include "base/tool_state.h"
#include "console/textutil.h"
#include "main/json_output.h"
#include "main/options.h"
#include "report/messages.h"
#include "report/msg.h"
#include "report/report.h"

namespace {

// Flags for every option error: message prefix and exit code EXIT_ERROR.
constexpr unsigned ERROR_END = RF_PREFIX | EXIT_ERROR;
// Size of the buffer for the FirmwareFiles profile value.
constexpr std::size_t PATTERN_SIZE = 128;
constexpr std::size_t STDOUT_BUFFER_SIZE = 2048;
// Pattern used when the profile section has no FirmwareFiles value; it is given to pmatch_file.
const char* const DEFAULT_FIRMWARE_FILES = "*.{bin,dfi,frm,fmr,fls,hex,i,image,img,lif,ro,trb}";

// What the options asked for beyond tool_options.
struct option_results {
    // Each -b ORs in its bit; the result replaces tool_options.bus_mask only if nonzero, so the
    // default survives when -b is absent.
    unsigned bus_bits;
    // The raw -o argument, including a leading '+' that means append.
    const char* output_file;
    // Gates resolve_firmware_file, and for CF_OUTPUT_WITH_FILE commands also the -o redirection.
    int firmware_given;
    int json_given;
    int digits_given;
};
// Zeroed at the start of each parse_options.
option_results results;

// Standard output's buffer when it is not a terminal; set once per process.
char stdout_buffer[STDOUT_BUFFER_SIZE];
// Makes setvbuf run at most once per process, since the buffer is static.
bool stdout_buffered;

bool is_option_word(const char* word)
{
    // A lone "-" or "/" is an operand, not an option.
    return (word[0] == '-' || word[0] == '/') && word[1] != '\0';
}

bool is_end_of_options(const char* word)
{
    // "--" or "//" ends the options; a mixed pair such as "-/" does not.
    return (word[0] == '-' || word[0] == '/') && word[1] == word[0] && word[2] == '\0';
}

// Position of a letter in the option string (trying the other case for a
// letter); nullptr when the command has no such option.
const char* find_letter(const char* option_string, char letter)
{
    // ':' marks arguments in the option string, so it is never an option letter.
    if (letter == ':')
        return nullptr;
    if (const char* p = std::strchr(option_string, letter))
        return p;
    // Exact case is tried first, then the other case, so "-B" finds 'b'. A ':' after the returned
    // letter means it takes an argument.
    char other = letter;
    if (letter >= 'a' && letter <= 'z')
        other = static_cast<char>(letter - 'a' + 'A');
    else if (letter >= 'A' && letter <= 'Z')
        other = static_cast<char>(letter - 'A' + 'a');
    return other != letter ? std::strchr(option_string, other) : nullptr;
}

// Words an option word occupies: itself plus a separate argument word.
int option_width(const char* word, const char* option_string, bool has_next)
{
    // The first letter that takes an argument decides. With "b:c", "-cb" followed by "scsi" spans
    // 2 words, and "-bscsi" spans 1.
    for (const char* p = word + 1; *p; ++p) {
        const char* letter_entry = find_letter(option_string, *p);
        if (letter_entry && letter_entry[1] == ':')
            return (p[1] == '\0' && has_next) ? 2 : 1;
    }
    return 1;
}

// Moves the option words (with their argument words) in front of the other
// words, keeping both orders; returns the index after the options part.
int permute(int argc, char** argv, const char* option_string)
{
    // argc+1 slots are enough, since each word goes to exactly one array.
    char** options = static_cast<char**>(checked_alloc(sizeof(char*) * std::size_t(argc + 1), "getopt"));
    char** others = static_cast<char**>(checked_alloc(sizeof(char*) * std::size_t(argc + 1), "getopt"));
    int n_options = 0, n_others = 0;
    int i = 1;
    for (; i < argc; ++i) {
        char* word = argv[i];
        if (is_end_of_options(word)) {
            options[n_options++] = word;
            // i skips the end marker, so every word after it is copied as an operand by the loop
            // below, even words that look like options.
            ++i;
            break;
        }
        if (!is_option_word(word)) {
            others[n_others++] = word;
            continue;
        }
        int width = option_width(word, option_string, i + 1 < argc);
        for (int k = 0; k < width; ++k)
            options[n_options++] = argv[i + k];
        i += width - 1;
    }
    for (; i < argc; ++i)
        others[n_others++] = argv[i];
    // Example: {cmd, file, -b, scsi, -c} becomes {cmd, -b, scsi, -c, file}, and 4 is returned.
    int pos = 1;
    for (int k = 0; k < n_options; ++k)
        argv[pos++] = options[k];
    for (int k = 0; k < n_others; ++k)
        argv[pos++] = others[k];
    std::free(options);
    std::free(others);
    return 1 + n_options;
}

[[noreturn]] void fail(unsigned long number, const char* word)
{
    err_msg_flags(ERROR_END, number, word);
    // The [[noreturn]] promise depends on err_msg_flags ending the process for ERROR_END.
    __builtin_unreachable();
}

void require_service(const void* service, const char* what)
{
    // A null entry in frame_services means the feature is missing, which is reported as an error.
    if (service == nullptr) {
        err_report(ERROR_END, "%s is not available in this build", what);
    }
}

void copy_path_option(char* dest, const char* arg, const char* word)
{
    // A path that does not fit in PATH_SIZE is reported as ENAMETOOLONG.
    if (copy_bounded(dest, arg, PATH_SIZE) < 0) {
        set_errno_error(ENAMETOOLONG);
        err_report(ERROR_END | EK_ERRNO, "%s \"%s\"", word, arg);
    }
}

const char* os_name(unsigned platform_id, unsigned major, unsigned minor)
{
    struct os_row {
        unsigned code;
        const char* name;
    };
    static const os_row names[] = {
        {0x10400, "95"}, {0x1040A, "98"}, {0x1045A, "Me"}, {0x20333, "NT3.51"},
        {0x20400, "NT4.0"}, {0x20500, "2000"}, {0x20501, "XP"}, {0x20502, "Server2003"},
    };
    // Packs platform, major and minor into one number: platform 2, major 5, minor 1 gives 0x20501,
    // which matches "XP". Combinations not in the table log the platform id.
    unsigned code = platform_id * 65536 + major * 256 + minor;
    for (const os_row& r : names) {
        if (r.code == code)
            return r.name;
    }
    log_printf("PlatformId=%d\n", static_cast<int>(platform_id));
    return "Unknown";
}

void log_option(const char* arg, const char* word)
{
    if (tool_options.log_file)
        fail(MSG_TWICE, word);
    if (arg[0] == '\0' || std::strcmp(arg, "+") == 0)
        fail(MSG_NO_LOG_FILE, word);
    tool_options.log_file = arg;
    log_set_file(arg);
    if (log_open() < 0) {
        // errno is saved across the assignment so the report shows the open error.
        int e = errno;
        last_error.kind = EK_ERRNO;
        errno = e;
        err_msg_flags(ERROR_END | EK_ERRNO, MSG_OPEN_FAILED, log_state.path);
    }
    // The log starts with the full command line, then the OS line.
    for (int i = 0; i < tool_frame.argc; ++i)
        log_printf("%s%s", i ? " " : "", tool_frame.argv[i]);
    log_printf("\n");
    const char* name = os_name(os_version.platform_id, os_version.major, os_version.minor);
    log_printf("Win%s %d.%d Build=%d CSDVersion=\"%s\"\n", name, static_cast<int>(os_version.major),
               static_cast<int>(os_version.minor), static_cast<int>(os_version.build), os_version.service_pack);
}

void bus_option(const char* arg, const char* word)
{
    if (arg[0] == '\0')
        fail(MSG_NO_BUS, word);
    // Case-insensitive; "ide" and "atapi" set the same bit, and repeated -b options add up.
    if (strcasecmp(arg, "ide") == 0 || strcasecmp(arg, "atapi") == 0)
        results.bus_bits |= BUS_IDE;
    else if (strcasecmp(arg, "scsi") == 0)
        results.bus_bits |= BUS_SCSI;
    else
        err_msg_flags(ERROR_END, MSG_UNKNOWN_BUS, word, arg);
}

void digits_option(const char* arg, const char* word)
{
    if (results.digits_given)
        fail(MSG_TWICE, word);
    if (arg[0] == '\0')
        fail(MSG_NO_DIGITS, word);
    results.digits_given = 1;
    unsigned seen = 0;
    for (const char* p = arg; *p; ++p) {
        char c = *p;
        // Each character must be a digit from 0 to 3 and used once; "31" passes, "33" is repeated
        // and "4" is too large. Because the non-digit check comes first, "x" is reported as not a
        // digit and "9" as too large.
        if (c < '0' || c > '9')
            err_msg_flags(ERROR_END, MSG_NOT_A_DIGIT, word, arg, c);
        if (c > '3')
            err_msg_flags(ERROR_END, MSG_DIGIT_TOO_LARGE, word, arg, c);
        if (seen & (1u << (c - '0')))
            err_msg_flags(ERROR_END, MSG_DIGIT_REPEATED, word, arg, c);
        seen |= 1u << (c - '0');
    }
}

void directory_option(const char* arg, const char* word)
{
    if (tool_options.firmware_dir[0])
        fail(MSG_TWICE, word);
    if (arg[0] == '\0')
        fail(MSG_NO_FIRMWARE_DIR, word);
    require_service(reinterpret_cast<const void*>(frame_services.findunique), "the firmware directory search");
    char found[PATH_SIZE] = "";
    // findunique must find exactly one match: none sets PE_NO_DIRECTORY, several set PE_SEVERAL,
    // and the found path replaces the argument.
    int n = frame_services.findunique(arg, found);
    if (n == 0)
        set_program_error(PE_NO_DIRECTORY);
    else if (n > 1)
        set_program_error(PE_SEVERAL);
    if (n != 1)
        err_report(ERROR_END | EK_PROGRAM, "\"%s\"", arg);
    copy_bounded(tool_options.firmware_dir, found, sizeof tool_options.firmware_dir);
}

void serial_option(const char* arg, const char* word)
{
    if (tool_options.serial_pattern)
        fail(MSG_TWICE, word);
    if (arg[0] == '\0')
        fail(MSG_NO_SERIAL_PATTERN, word);
    require_service(reinterpret_cast<const void*>(frame_services.pmatch), "the serial number filter");
    // The pattern is checked by matching it against empty text; a negative result counts as a bad
    // pattern.
    if (frame_services.pmatch(arg, "") < 0)
        err_report(ERROR_END | EK_PROGRAM, "\"%s\"", arg);
    tool_options.serial_pattern = arg;
}

void device_option(const char* arg, const char* word)
{
    // -1 means -t was not given; parse_number_whole must accept the whole argument.
    if (tool_options.device_number != -1)
        fail(MSG_TWICE, word);
    if (arg[0] == '\0')
        fail(MSG_NO_DEVICE_NUMBER, word);
    unsigned long value = 0;
    if (parse_number_whole(arg, &value) < 0)
        fail(MSG_BAD_DEVICE_NUMBER, arg);
    tool_options.device_number = static_cast<long>(value);
}

void handle_option(char letter, const char* arg, const char* word)
{
    // letter comes from the option string, so an upper-case option arrives here in the case the
    // string uses.
    switch (letter) {
    case 'b': bus_option(arg, word); break;
    // -c and -g count how often they are given.
    case 'c': ++tool_options.console_mode; break;
    case 'f':
        if (results.firmware_given)
            fail(MSG_TWICE, word);
        if (arg[0] == '\0')
            fail(MSG_NO_FIRMWARE_FILE, word);
        copy_path_option(tool_options.firmware_file, arg, word);
        results.firmware_given = 1;
        break;
    case 'g': ++tool_options.debug_trace; break;
    case 'i':
        if (tool_options.profile_file[0])
            fail(MSG_TWICE, word);
        if (arg[0] == '\0')
            fail(MSG_NO_PROFILE_FILE, word);
        copy_path_option(tool_options.profile_file, arg, word);
        break;
    case 'j': tool_options.force_out_of_date = 1; break;
    case 'l': log_option(arg, word); break;
    case 'o':
        if (results.output_file)
            fail(MSG_TWICE, word);
        if (arg[0] == '\0' || std::strcmp(arg, "+") == 0)
            fail(MSG_NO_OUTPUT_FILE, word);
        results.output_file = arg;
        break;
    case 'p': directory_option(arg, word); break;
    case 'q': digits_option(arg, word); break;
    case 'r': tool_options.machine_readable = 1; break;
    case 's': serial_option(arg, word); break;
    case 't': device_option(arg, word); break;
    case 'z': tool_options.lun0_only = 1; break;
    default: fail(MSG_UNKNOWN_OPTION, word);
    }
}

// The long options; --force only where -f is, --json only on commands that
// can write the document.
bool long_option(const char* word, unsigned flags, const char* option_string)
{
    // Long options must match the whole word exactly.
    if (std::strcmp(word, "--force") == 0) {
        if (find_letter(option_string, 'f') == nullptr)
            fail(MSG_UNKNOWN_OPTION, word);
        tool_options.force_file_name = 1;
        return true;
    }
    if (std::strcmp(word, "--json") == 0) {
        if (!(flags & CF_JSON))
            fail(MSG_UNKNOWN_OPTION, word);
        if (results.json_given)
            fail(MSG_TWICE, word);
        results.json_given = 1;
        return true;
    }
    return false;
}

bool json_word_given(int options_end, char** argv)
{
    // A pre-scan for --json that stops at the end marker, so it runs before any option can report
    // an error.
    for (int i = 1; i < options_end; ++i) {
        if (is_end_of_options(argv[i]))
            return false;
        if (std::strcmp(argv[i], "--json") == 0)
            return true;
    }
    return false;
}

// The scan proper over the options part of the permuted vector.
void scan_options(int options_end, char** argv, unsigned flags, const char* option_string)
{
    option_scanner s{1, 0, options_end, {}, nullptr};
    while (s.index < s.options_end) {
        const char* word = argv[s.index++];
        if (is_end_of_options(word))
            return;
        if (long_option(word, flags, option_string))
            continue;
        for (const char* p = word + 1; *p; ++p) {
            // The option word is rebuilt as prefix plus letter, such as "-b", so messages name
            // that single option.
            s.option_word[0] = word[0];
            s.option_word[1] = *p;
            s.option_word[2] = '\0';
            const char* letter_entry = find_letter(option_string, *p);
            if (letter_entry == nullptr)
                fail(MSG_UNKNOWN_OPTION, s.option_word);
            if (letter_entry[1] != ':') {
                handle_option(letter_entry[0], nullptr, s.option_word);
                continue;
            }
            // The argument is the rest of the word, otherwise the next word, otherwise empty text,
            // which the handlers reject. The rest of the word is then used up.
            if (p[1] != '\0')
                s.argument = p + 1;
            else if (s.index < s.options_end)
                s.argument = argv[s.index++];
            else
                s.argument = "";
            handle_option(letter_entry[0], s.argument, s.option_word);
            break;
        }
    }
}

void resolve_firmware_file()
{
    // Twice PATH_SIZE, since it holds the directory plus the file name.
    char combined[PATH_SIZE * 2] = "";
    // A file named from the root is taken as it is, whatever -p says.
    if (!is_absolute_path(tool_options.firmware_file)) {
        copy_bounded(combined, tool_options.firmware_dir, sizeof combined);
        ensure_separator(combined, sizeof combined);
    }
    append_bounded(combined, tool_options.firmware_file, sizeof combined);
    require_service(reinterpret_cast<const void*>(frame_services.findunique), "the firmware file search");
    char found[PATH_SIZE] = "";
    int n = frame_services.findunique(combined, found);
    if (n == 0)
        set_program_error(PE_NO_FILE);
    else if (n > 1)
        set_program_error(PE_SEVERAL);
    if (n != 1)
        err_report(ERROR_END | EK_PROGRAM, "\"%s\"", combined);
    copy_bounded(tool_options.firmware_file, found, sizeof tool_options.firmware_file);

    require_service(reinterpret_cast<const void*>(frame_services.prof_value), "the profile reader");
    require_service(reinterpret_cast<const void*>(frame_services.pmatch_file), "the file name matcher");
    char pattern[PATTERN_SIZE] = "";
    // The previous section is restored after reading FirmwareFiles from section "fimbrel".
    const char* previous = frame_services.prof_section("fimbrel");
    if (frame_services.prof_value(0, "FirmwareFiles", pattern, sizeof pattern) <= 0)
        copy_bounded(pattern, DEFAULT_FIRMWARE_FILES, sizeof pattern);
    frame_services.prof_section(previous);
    // Only the base name is checked against the pattern.
    if (frame_services.pmatch_file(pattern, base_name(tool_options.firmware_file)) <= 0)
        err_msg_flags(ERROR_END, MSG_FIRMWARE_NAME, tool_options.firmware_file, pattern);
}

int gather_non_options(int argc, char** argv, int options_end, unsigned flags)
{
    int count = 1;
    for (int i = options_end; i < argc; ++i)
        argv[count++] = argv[i];
    // argv has argc+1 slots, so the null terminator always fits.
    argv[count] = nullptr;
    // A command without CF_ARGS fails on the first operand and names it.
    if (!(flags & CF_ARGS) && count > 1)
        fail(MSG_EXTRA_WORD, argv[1]);
    return count;
}

void redirect_output(unsigned flags)
{
    const char* name = results.output_file;
    // For CF_OUTPUT_WITH_FILE commands, -o applies only when -f was given.
    if (name == nullptr || ((flags & CF_OUTPUT_WITH_FILE) && !results.firmware_given))
        return;
    bool append = name[0] == '+';
    if (append)
        ++name;
    // "-" (or "+-") keeps the current standard output.
    if (std::strcmp(name, "-") == 0)
        return;
    int fd = open(name, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0664);
    if (fd < 0) {
        last_error.kind = EK_ERRNO;
        err_msg_flags(ERROR_END | EK_ERRNO, MSG_OPEN_FAILED, name);
    }
    // Flushing before dup2 sends pending text to the old target.
    std::fflush(stdout);
    dup2(fd, STDOUT_FILENO);
    close(fd);
    out_set_file(name);
}

}  // namespace

const command_entry* current_command;

// Registered below with the main reset layer.
void current_command_reset() { current_command = nullptr; }

int parse_options(int argc, char** argv, unsigned flags, const char* option_string)
{
    std::memset(&results, 0, sizeof results);
    // Paging is set up before anything prints; it is set again once -o and --json are known.
    pager_setup(flags & CF_PAGED);
    int options_end = permute(argc, argv, option_string);
    // Before anything is printed, an error in another option included, and
    // before -o: the document keeps the standard output the caller gave.
    if ((flags & CF_JSON) && json_word_given(options_end, argv))
        json_begin(current_command != nullptr ? current_command->word : argv[0]);
    // Options are handled in command-line order, after permute has put them first.
    scan_options(options_end, argv, flags, option_string);
    if (results.firmware_given)
        resolve_firmware_file();
    int count = gather_non_options(argc, argv, options_end, flags);
    redirect_output(flags);
    // Output sent to a file is never paged, nor is a run that writes JSON.
    pager_setup((flags & CF_PAGED) && !results.json_given);
    // Runs after the redirection, so it tests where descriptor 1 now points; with --json, that is
    // standard error.
    if (!isatty(STDOUT_FILENO) && !stdout_buffered) {
        std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
        stdout_buffered = true;
    }
    if (results.bus_bits)
        tool_options.bus_mask = results.bus_bits;
    // Checked after parsing, so option errors are reported first.
    if (current_command && !command_available(current_command))
        command_unavailable(current_command->word);
    if (flags & CF_BANNER) {
        out_printf("%s\n", tool_frame.banner);
        if (flags & CF_BANNER2)
            out_printf("%s\n", override_strings.banner_line2);
        out_printf("\n");
    }
    if (flags & CF_PROFILE) {
        require_service(reinterpret_cast<const void*>(frame_services.prof_preload), "the profile reader");
        frame_services.prof_preload();
    }
    return count;
}

namespace {
const state_reset_registration current_command_reset_registration(state_layer::main, current_command_reset);
}
