// Waiting for the operator's answer on a terminal without missing a stop request:
// the wait is made in short steps, each ending when a line can be read.
#pragma once

#include <cstdio>

enum class InputWait { Ready, TimedOut, Failed };

// Waits at most timeoutMs for input on in; Ready means a read will find some.
InputWait WaitForInput(std::FILE* in, int timeoutMs);
