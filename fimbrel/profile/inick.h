// The profile check: every device section's keys, its firmware image, and
// the report of supported devices.
#pragma once

#include "profile/devsection.h"

// Checks the current device section; the number of errors found.
int inick_devsection(devsection* section);

// The "inick" sub-command: 4 when any error was found, else 0.
int inick_command(int argc, char** argv);
