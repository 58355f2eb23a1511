#include <strings.h>

#include "base/tool_state.h"
#include "main/options.h"
#include "report/report.h"

namespace {

// Commands whose handler is not in this build end here, after their
// options were checked.
int run_handler(handler_fn handler, int argc, char** argv)
{
    if (handler == nullptr)
        command_unavailable(argv[0]);
    return handler(argc, argv);
}

int help_row(int argc, char** argv) { return run_handler(command_handlers.help, argc, argv); }
int version_row(int argc, char** argv) { return run_handler(command_handlers.version, argc, argv); }
int msgck_row(int argc, char** argv) { return run_handler(command_handlers.msgck, argc, argv); }
int scan_row(int argc, char** argv) { return run_handler(command_handlers.scan, argc, argv); }
int inquiry_row(int argc, char** argv) { return run_handler(command_handlers.inquiry, argc, argv); }
int inick_row(int argc, char** argv) { return run_handler(command_handlers.inick, argc, argv); }

int updatealg_list_row(int argc, char** argv)
{
    return run_handler(command_handlers.updatealg_list, argc, argv);
}

int updatealg_attr_row(int argc, char** argv)
{
    return run_handler(command_handlers.updatealg_attr, argc, argv);
}

int autoupdate_row(int argc, char** argv) { return run_handler(command_handlers.autoupdate, argc, argv); }

int autosim_row(int argc, char** argv)
{
    simulate = 1;
    return autoupdate_row(argc, argv);
}

int autock_row(int argc, char** argv)
{
    simulate = 1;
    autock_mode = 1;
    return autoupdate_row(argc, argv);
}

int update_row(int argc, char** argv) { return run_handler(command_handlers.update, argc, argv); }

int updatesim_row(int argc, char** argv)
{
    simulate = 1;
    return update_row(argc, argv);
}

int list_row(int argc, char** argv) { return run_handler(command_handlers.list, argc, argv); }

int listsim_row(int argc, char** argv)
{
    simulate = 1;
    return list_row(argc, argv);
}

int status_row(int argc, char** argv) { return run_handler(command_handlers.status, argc, argv); }

int statussim_row(int argc, char** argv)
{
    sim_cycle_states = 1;
    simulate = 1;
    return status_row(argc, argv);
}

constexpr unsigned AUTOUPDATE_FLAGS = CF_BANNER2 | CF_BANNER | CF_PROFILE | CF_OUTPUT_WITH_FILE;
constexpr unsigned UPDATE_FLAGS = AUTOUPDATE_FLAGS;
constexpr unsigned LIST_FLAGS = CF_BANNER | CF_PAGED | CF_PROFILE;
constexpr unsigned STATUS_FLAGS = CF_PAGED | CF_PROFILE;

}  // namespace

const command_entry command_table[COMMAND_COUNT] = {
    {"help", help_row, CF_PAGED, ":gl:o:"},
    {"/?", help_row, CF_PAGED, ":gl:o:"},
    {"--help", help_row, CF_PAGED, ":gl:o:"},
    {"autoupdate", autoupdate_row, AUTOUPDATE_FLAGS, ":b:gi:l:p:q:s:t:zcj"},
    {"autosim", autosim_row, AUTOUPDATE_FLAGS, ":b:gi:l:p:q:s:t:zcj"},
    {"autock", autock_row, AUTOUPDATE_FLAGS, ":b:gi:l:p:q:s:t:zcj"},
    {"update", update_row, UPDATE_FLAGS, ":b:gi:l:p:q:s:t:zo:f:"},
    {"updatesim", updatesim_row, UPDATE_FLAGS, ":b:gi:l:p:q:s:t:zo:f:"},
    {"list", list_row, LIST_FLAGS, ":b:gi:l:p:q:s:t:zo:"},
    {"listsim", listsim_row, LIST_FLAGS, ":b:gi:l:p:q:s:t:zo:"},
    {"status", status_row, STATUS_FLAGS, ":b:gi:l:p:q:s:t:zo:jr"},
    {"statussim", statussim_row, STATUS_FLAGS, ":b:gi:l:p:q:s:t:zo:jr"},
    {"scan", scan_row, LIST_FLAGS, ":b:gi:l:p:q:s:t:zo:"},
    {"ver", version_row, 0, ":gl:o:"},
    {"--version", version_row, 0, ":gl:o:"},
    {"inquiry", inquiry_row, STATUS_FLAGS, ":b:gi:l:p:q:s:t:zo:"},
    {"updatealg_list", updatealg_list_row, CF_PAGED, ":gl:o:"},
    {"updatealg_attr", updatealg_attr_row, CF_PAGED, ":gl:o:"},
    {"msgck", msgck_row, CF_PAGED, ":gl:o:"},
    {"inick", inick_row, CF_PAGED | CF_PROFILE, ":gi:l:p:o:"},
};

const command_entry* command_find(const char* word)
{
    for (const command_entry& row : command_table) {
        if (strcasecmp(row.word, word) == 0)
            return row.handler == help_row ? &command_table[0] : &row;
    }
    return nullptr;
}

namespace {
// The plugged-in handler behind each row.
struct row_target {
    handler_fn row;
    const handler_fn* target;
};
const row_target row_targets[] = {
    {help_row, &command_handlers.help},
    {version_row, &command_handlers.version},
    {msgck_row, &command_handlers.msgck},
    {scan_row, &command_handlers.scan},
    {inquiry_row, &command_handlers.inquiry},
    {inick_row, &command_handlers.inick},
    {updatealg_list_row, &command_handlers.updatealg_list},
    {updatealg_attr_row, &command_handlers.updatealg_attr},
    {autoupdate_row, &command_handlers.autoupdate},
    {autosim_row, &command_handlers.autoupdate},
    {autock_row, &command_handlers.autoupdate},
    {update_row, &command_handlers.update},
    {updatesim_row, &command_handlers.update},
    {list_row, &command_handlers.list},
    {listsim_row, &command_handlers.list},
    {status_row, &command_handlers.status},
    {statussim_row, &command_handlers.status},
};
}  // namespace

bool command_available(const command_entry* row)
{
    for (const row_target& t : row_targets) {
        if (t.row == row->handler)
            return *t.target != nullptr;
    }
    return false;
}

[[noreturn]] void command_unavailable(const char* word)
{
    err_report(RF_PREFIX | EXIT_ERROR, "the %s command is not available in this build", word);
    __builtin_unreachable();
}
