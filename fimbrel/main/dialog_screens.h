// The screens of the update dialogue that know devices and patterns: the
// device choice and the firmware file chooser.
#pragma once

#include "screens/list_screen.h"

struct tapedev;

// The device the operator chose from the device list, or nullptr.
tapedev* choose_device();

// Builds the list of the current directory: directories, and the regular
// files that match pattern; the number of matching files in *matched.
void file_list_build(entry_list* list, const char* pattern, int* matched);
// The drive list: "." and the roots the system has.
void drive_list_build(entry_list* list);

// Walks directories from the current one; the chosen file becomes
// tool_options.firmware_file. 1 chosen, 0 cancelled.
int choose_firmware_file(const char* pattern);
