// The update tool's process around a fuzzed reader: every input starts from
// reset state, and a fatal report ends the input instead of the process.
#pragma once

#include <string>

#include "base/state_reset.h"
#include "report/msg.h"
#include "report/report.h"
#include "support/fimbrel/tool_exit.h"
#include "support/fuzz_files.h"

namespace fuzz {

// Resets every area, turns the process end into an exception and points the
// catalog at the shipped one, so reports format real texts. (msg_load would
// read the whole catalog for every input; the catalog target fuzzes that.)
inline void StartFimbrelInput()
{
    state_reset_all();
    set_exit_handler(throw_tool_exit);
    msg_set_path(FIMBREL_CATALOG);
}

// Runs body; a fatal report (tool_exit) ends it quietly.
template <typename Body>
void RunFimbrel(Body&& body)
{
    StartFimbrelInput();
    try {
        body();
    } catch (const tool_exit_thrown&) {
    }
    state_reset_all();
}

}  // namespace fuzz
