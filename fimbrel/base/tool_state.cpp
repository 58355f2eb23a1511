/*
 * Defines the process-wide tool settings and gives them their defaults through tool_state_reset.
 * That function runs once during static initialisation and again whenever state_reset_all runs the
 * base layer.
 */
#include "base/state_reset.h"
#include "base/tool_state.h"

#include <cstring>

tool_options_record tool_options;
int simulate;
int sim_cycle_states;
int autock_mode;
int nt_platform;
os_version_record os_version;
override_strings_record override_strings;
tool_frame_record tool_frame;

const char* const tool_version = "1.08.20";

namespace {
const override_strings_record builtin_overrides = {
    "--More-- <Enter>|<Space>|<Q> ",
    "",
    "",
    "%s error: ",
};
}

void tool_state_reset()
{
    std::memset(&tool_options, 0, sizeof tool_options);
    // Everything else is zeroed first, so device_number is the only option whose default is not
    // zero.
    tool_options.device_number = -1;
    simulate = 0;
    sim_cycle_states = 0;
    autock_mode = 0;
    nt_platform = 0;
    std::memset(&os_version, 0, sizeof os_version);
    // Copying the built-in strings on every reset undoes any change left by an earlier case.
    override_strings = builtin_overrides;
    std::memset(&tool_frame, 0, sizeof tool_frame);
    tool_frame.command_name = "fimbrel";
}

namespace {
// Static initialisation gives the defaults before main runs.
struct tool_state_init {
    tool_state_init() { tool_state_reset(); }
} tool_state_initialiser;
}

namespace {
// Registering at the base layer runs this reset before any higher layer's reset, which may read
// these values.
const state_reset_registration tool_state_reset_registration(state_layer::base, tool_state_reset);
}
