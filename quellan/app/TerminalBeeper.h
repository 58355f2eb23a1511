// The busy beep where there is no sound device of our own: the terminal bell,
// held for the tone's duration so a caller waits as long as for a real tone.
#pragma once

#include <cstdio>

#include "app/OutputControls.h"

class TerminalBeeper : public Beeper {
public:
    explicit TerminalBeeper(std::FILE* terminal = stderr) : terminal_(terminal) {}

    void Beep(unsigned frequencyHz, unsigned durationMs) override;

private:
    std::FILE* terminal_;
};
