// The firmware-update commands: update (updatesim) for one device with a
// firmware file given by -f, and autoupdate (autosim, autock) for every
// out-of-date device, in line mode (-c).
#pragma once

int update_command(int argc, char** argv);
int autoupdate_command(int argc, char** argv);
