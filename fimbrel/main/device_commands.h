// The listing and status commands: scan, list (listsim), status (statussim)
// and inquiry.
#pragma once

#include "enumerate/fwstate.h"

int scan_command(int argc, char** argv);
int list_command(int argc, char** argv);
int status_command(int argc, char** argv);
int inquiry_command(int argc, char** argv);

// Devices counted per firmware state by the last status run.
extern int fw_state_counters[FW_STATE_COUNT];
void fw_state_counters_reset();
