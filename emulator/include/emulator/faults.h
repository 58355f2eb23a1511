// Scripted faults: a command fails in a given way the next N times, so the
// programs' error paths can be driven without broken hardware.
#pragma once

#include "emulator/personality.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace emu {

struct FaultRule {
    // UnitAttention: CHECK CONDITION with sense key 06h and the rule's ASC and
    // ASCQ; INQUIRY, REPORT LUNS and REQUEST SENSE neither get nor count it.
    enum class Effect { Sense, Status, HostStatus, Transport, UnitAttention };

    int opcode = -1;  // -1: any command
    Effect effect = Effect::Sense;
    SenseCode sense;               // Effect::Sense (CHECK CONDITION)
    std::uint8_t status = 0;       // Effect::Status, e.g. 08h BUSY
    std::uint8_t hostStatus = 0;   // Effect::HostStatus
    int times = 1;                 // -1: every time
    int after = 0;                 // matching commands that pass first
};

// Parses "<command> <effect> [times N|always] [after N]", where command is an
// operation name or a hexadecimal code and effect is one of "sense KK/AA/QQ",
// "status XX", "busy", "host XX", "transport", "attention AA/QQ". On failure returns nothing and
// sets *error.
std::optional<FaultRule> parseFault(std::string_view text, std::string* error);

// Operation code of a command name ("write", "test-unit-ready", ...), or -1.
int opcodeByName(std::string_view name);

class FaultScript {
public:
    void add(const FaultRule& rule) { rules_.push_back(rule); }
    // The fault that strikes this command, consuming one use of it. Unit
    // attentions pass over commands that never report one.
    std::optional<FaultRule> strike(std::uint8_t opcode, bool reportsAttention = true);
    bool empty() const { return rules_.empty(); }

private:
    std::vector<FaultRule> rules_;
};

}  // namespace emu
