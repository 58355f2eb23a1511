// Process start of the update tool: everything before the command handler.
#pragma once

// Runs the tool; ends through tool_exit and never returns normally.
[[noreturn]] void fimbrel_main(int argc, char** argv);
