// Process start: OS version, catalog, working vector, command lookup,
// options, handler; every way out goes through tool_exit.
#include "main/startup.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "base/tool_state.h"
#include "console/screen.h"
#include "console/textutil.h"
#include "main/options.h"
#include "platform/win32.h"
#include "report/messages.h"
#include "report/msg.h"
#include "report/report.h"

namespace {

const char* const CATALOG_NAME = "fimbrel.msg";
// Where an installed program keeps its data, from the program's folder.
const char* const INSTALLED_DATA_DIR = "../share/fimbrel/";

void read_os_version()
{
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    GetVersionExA(&info);
    os_version.major = info.dwMajorVersion;
    os_version.minor = info.dwMinorVersion;
    os_version.build = info.dwBuildNumber;
    os_version.platform_id = info.dwPlatformId;
    copy_bounded(os_version.service_pack, info.szCSDVersion, sizeof os_version.service_pack);
    nt_platform = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
    if (!nt_platform)
        os_version.build &= 0xFFFF;
    // A missing floppy or an unopenable file must fail the call, not stop for a system box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

void find_exe_path(char** argv)
{
    if (GetModuleFileNameA(nullptr, tool_frame.exe_path, sizeof tool_frame.exe_path) == 0)
        copy_bounded(tool_frame.exe_path, argv[0] ? argv[0] : "", sizeof tool_frame.exe_path);
}

void catalog_path_from_exe()
{
    char* path = tool_frame.catalog_path;
    copy_bounded(path, tool_frame.exe_path, sizeof tool_frame.catalog_path);
    char* last = nullptr;
    for (char* p = path; *p; ++p) {
        if (is_separator(*p))
            last = p;
    }
    *(last ? last + 1 : path) = '\0';
    char folder[sizeof tool_frame.catalog_path];
    copy_bounded(folder, path, sizeof folder);
    if (append_bounded(path, CATALOG_NAME, sizeof tool_frame.catalog_path) < 0)
        err_report(EXIT_ERROR, "\"%s%s\": Message file open error", path, CATALOG_NAME);
    // Next to the program first; an installed program finds it under share/.
    if (::access(path, F_OK) == 0)
        return;
    char installed[sizeof tool_frame.catalog_path];
    copy_bounded(installed, folder, sizeof installed);
    if (append_bounded(installed, INSTALLED_DATA_DIR, sizeof installed) == 0 &&
        append_bounded(installed, CATALOG_NAME, sizeof installed) == 0 && ::access(installed, F_OK) == 0)
        copy_bounded(path, installed, sizeof tool_frame.catalog_path);
}

// A private copy of a catalog text replaces a built-in one.
void override_from_catalog(const char** entry, unsigned long number)
{
    if (const char* text = msg_find(number))
        *entry = checked_strdup(text, "fimbrel");
}

void fill_overrides()
{
    override_from_catalog(&override_strings.more_prompt, MSG_MORE_PROMPT);
    override_from_catalog(&override_strings.banner_format, MSG_BANNER);
    override_from_catalog(&override_strings.banner_line2, MSG_BANNER_LINE2);
    override_from_catalog(&override_strings.error_prefix, MSG_ERROR_PREFIX);
    std::snprintf(tool_frame.banner, sizeof tool_frame.banner, override_strings.banner_format, tool_version);
}

char** working_vector(int argc, char** argv, int* count)
{
    char** vec = static_cast<char**>(std::calloc(std::size_t(argc) + 1, sizeof(char*)));
    if (vec == nullptr)
        err_msg_flags(EXIT_ERROR, MSG_OUT_OF_MEMORY, "fimbrel");
    static char help_word[] = "help";
    vec[0] = argc > 1 ? argv[1] : help_word;
    for (int i = 2; i < argc; ++i)
        vec[i - 1] = argv[i];
    *count = argc > 1 ? argc - 1 : 1;
    return vec;
}

}  // namespace

void fimbrel_main(int argc, char** argv)
{
    tool_frame.argc = argc;
    tool_frame.argv = argv;
    // A reader that went away is reported at the end as output not written;
    // the signal would end the run wherever it stood, a download included.
    // (Windows has no such signal: the write simply fails there.)
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    read_os_version();
    screen_install_exit_hooks();
    find_exe_path(argv);
    catalog_path_from_exe();
    msg_load(tool_frame.catalog_path);
    int count = 0;
    char** vec = working_vector(argc, argv, &count);
    tool_frame.command_argv = vec;
    const command_entry* row = command_find(vec[0]);
    // Before any catalog text is used as a format; the catalog check itself
    // runs to report such texts.
    if (row == nullptr || !(row->run_modes & RUN_UNFIT_CATALOG))
        msg_check_inserts();
    fill_overrides();
    if (row == nullptr)
        err_msg_flags(RF_PREFIX | EXIT_ERROR, MSG_UNKNOWN_COMMAND, vec[0]);
    tool_frame.command_name = row->word;
    tool_frame.command_flags = row->flags;
    current_command = row;
    count = parse_options(count, vec, row->flags, row->options);
    tool_exit(command_run(row, count, vec));
}
