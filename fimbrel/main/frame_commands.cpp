// The frame's own commands: the version and the help text.
#include "base/tool_state.h"
#include "main/options.h"
#include "report/messages.h"
#include "report/msg.h"
#include "report/report.h"

namespace {
}

int version_command(int, char**)
{
    out_printf("%s\n", tool_version);
    return EXIT_OK;
}

// Help always ends with code 4, as a command that did no work.
int help_command(int, char**)
{
    out_printf("%s\n%s\n", tool_frame.banner, override_strings.banner_line2);
    if (const char* line = msg_find(MSG_HELP_FIRST)) {
        out_printf("%s\n", line);
        unsigned long number = 0;
        while ((line = msg_next(MSG_HELP_END, &number)) != nullptr)
            out_printf("%s\n", line);
    }
    tool_exit(EXIT_ERROR);
}
