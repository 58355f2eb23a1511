/*
 * Maps command words to handlers, flags, option letters and run modes. command_find looks a word
 * up, and command_run applies the row's run modes to global switches before calling its handler.
 * Several words share one handler and differ only in those run modes. For example, autosim and
 * autock both run autoupdate_command under simulation, and autock also sets autock_mode.
 */
#include <strings.h>

#include "base/tool_state.h"
#include "download/updatealg.h"
#include "main/device_commands.h"
#include "main/options.h"
#include "main/update_commands.h"
#include "profile/inick.h"
#include "report/msg.h"
#include "report/report.h"

namespace {

// The update commands take the same frame flags as autoupdate.
constexpr unsigned AUTOUPDATE_FLAGS = CF_BANNER2 | CF_BANNER | CF_PROFILE | CF_OUTPUT_WITH_FILE | CF_JSON;
constexpr unsigned UPDATE_FLAGS = AUTOUPDATE_FLAGS;
constexpr unsigned LIST_FLAGS = CF_BANNER | CF_PAGED | CF_PROFILE | CF_JSON;
constexpr unsigned STATUS_FLAGS = CF_PAGED | CF_PROFILE | CF_JSON;

// Option letters in getopt style, where a letter followed by ':' takes a value. autoupdate adds -c
// and -j, update adds -f, and status adds -j and -r to the shared set.
constexpr const char* FRAME_OPTIONS = ":gl:o:";
constexpr const char* AUTOUPDATE_OPTIONS = ":b:gi:l:p:q:s:t:zcj";
constexpr const char* UPDATE_OPTIONS = ":b:gi:l:p:q:s:t:zo:f:";
constexpr const char* LIST_OPTIONS = ":b:gi:l:p:q:s:t:zo:";
constexpr const char* STATUS_OPTIONS = ":b:gi:l:p:q:s:t:zo:jr";

// Not part of this build yet: the row is listed, and running it says so.
constexpr handler_fn NOT_BUILT = nullptr;

}  // namespace

// The help aliases must keep help_command, because command_find folds any row with that handler to
// row 0.
const command_entry command_table[COMMAND_COUNT] = {
    // word              handler                 flags             options             run modes
    {"help",             help_command,           CF_PAGED,         FRAME_OPTIONS,      0},
    {"/?",               help_command,           CF_PAGED,         FRAME_OPTIONS,      0},
    {"--help",           help_command,           CF_PAGED,         FRAME_OPTIONS,      0},
    {"autoupdate",       autoupdate_command,     AUTOUPDATE_FLAGS, AUTOUPDATE_OPTIONS, 0},
    {"autosim",          autoupdate_command,     AUTOUPDATE_FLAGS, AUTOUPDATE_OPTIONS, RUN_SIMULATE},
    {"autock",           autoupdate_command,     AUTOUPDATE_FLAGS, AUTOUPDATE_OPTIONS, RUN_SIMULATE | RUN_AUTOCK},
    {"update",           update_command,         UPDATE_FLAGS,     UPDATE_OPTIONS,     0},
    {"updatesim",        update_command,         UPDATE_FLAGS,     UPDATE_OPTIONS,     RUN_SIMULATE},
    {"list",             list_command,           LIST_FLAGS,       LIST_OPTIONS,       0},
    {"listsim",          list_command,           LIST_FLAGS,       LIST_OPTIONS,       RUN_SIMULATE},
    {"status",           status_command,         STATUS_FLAGS,     STATUS_OPTIONS,     0},
    {"statussim",        status_command,         STATUS_FLAGS,     STATUS_OPTIONS,     RUN_SIMULATE | RUN_CYCLE_STATES},
    {"scan",             scan_command,           LIST_FLAGS,       LIST_OPTIONS,       0},
    {"ver",              version_command,        0,                FRAME_OPTIONS,      0},
    {"--version",        version_command,        0,                FRAME_OPTIONS,      0},
    {"inquiry",          inquiry_command,        STATUS_FLAGS,     LIST_OPTIONS,       0},
    {"updatealg_list",   updatealg_list_command, CF_PAGED,         FRAME_OPTIONS,      0},
    {"updatealg_attr",   updatealg_attr_command, CF_PAGED,         FRAME_OPTIONS,      0},
    {"msgck",            msgck_command,          CF_PAGED,         FRAME_OPTIONS,      RUN_UNFIT_CATALOG},
    {"inick",            inick_command,          CF_PAGED | CF_PROFILE, ":gi:l:p:o:",  0},
};

// Matching ignores case. Every help alias resolves to the first row, so "--HELP" returns the
// "help" row. An unknown word gives nullptr.
const command_entry* command_find(const char* word)
{
    for (const command_entry& row : command_table) {
        if (strcasecmp(row.word, word) == 0)
            return row.handler == help_command ? &command_table[0] : &row;
    }
    return nullptr;
}

bool command_available(const command_entry* row)
{
    return row->handler != nullptr;
}

// The run modes are set even for a row that is not built. command_unavailable does not return, so
// the handler call below is reached only with a handler present.
int command_run(const command_entry* row, int argc, char** argv)
{
    if (row->run_modes & RUN_CYCLE_STATES)
        sim_cycle_states = 1;
    if (row->run_modes & RUN_SIMULATE)
        simulate = 1;
    if (row->run_modes & RUN_AUTOCK)
        autock_mode = 1;
    if (!command_available(row))
        command_unavailable(argv[0]);
    return row->handler(argc, argv);
}

// Relies on err_report not returning when given EXIT_ERROR. The unreachable marker makes the
// noreturn promise hold for the compiler.
[[noreturn]] void command_unavailable(const char* word)
{
    err_report(RF_PREFIX | EXIT_ERROR, "the %s command is not available in this build", word);
    __builtin_unreachable();
}
