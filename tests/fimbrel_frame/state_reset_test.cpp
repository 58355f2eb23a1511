// One reset brings the state of every area linked into the program back to
// what a fresh process starts with.
#include <gtest/gtest.h>

#include <cstring>

#include "base/state_reset.h"
#include "base/tool_state.h"
#include "main/device_commands.h"
#include "main/options.h"
#include "profile/profile.h"
#include "report/msg.h"
#include "report/report.h"
#include "transport/tapedev.h"

namespace {

// Every value set below differs from its fresh default, so each EXPECT after the single reset
// shows that its area was put back.
TEST(state_reset_all, EveryAreaStartsOverAsInAFreshProcess)
{
    tool_options.device_number = 3;
    tool_options.machine_readable = 1;
    simulate = 1;
    tool_frame.command_name = "status";
    override_strings.more_prompt = "other prompt";
    last_error.kind = EK_SCSI;
    pending_report.not_shown = 1;
    std::strcpy(msg_reader.path, "elsewhere.msg");
    prof_state.section = "Lto2";
    enum_state.count = 4;
    fw_state_counters[FW_OUT_OF_DATE] = 2;
    // Any non-null command pointer will do here; the reset has to clear it to nullptr.
    current_command = &command_table[0];

    state_reset_all();

    EXPECT_EQ(tool_options.device_number, -1);
    EXPECT_EQ(tool_options.machine_readable, 0);
    EXPECT_EQ(simulate, 0);
    EXPECT_STREQ(tool_frame.command_name, "fimbrel");
    // The default prompt is the same text the terminal tests wait for.
    EXPECT_STREQ(override_strings.more_prompt, "--More-- <Enter>|<Space>|<Q> ");
    EXPECT_EQ(last_error.kind, 0u);
    EXPECT_EQ(pending_report.not_shown, 0);
    // The path is a character buffer, so the reset empties it in place.
    EXPECT_STREQ(msg_reader.path, "");
    EXPECT_STREQ(prof_state.section, "fimbrel");
    EXPECT_EQ(enum_state.count, 0);
    // Checks every counter, not only the FW_OUT_OF_DATE one set above.
    for (int count : fw_state_counters)
        EXPECT_EQ(count, 0);
    EXPECT_EQ(current_command, nullptr);
}

}  // namespace
