// ExpectSense for the diagnostics' own outcome, read through its one decoder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <source_location>

#include "support/platform/expect_sense.h"
#include "transport/ScsiOutcome.h"

// Adds a test failure when the outcome's sense key, ASC and ASCQ differ from those given, reported
// at the caller's file and line through the defaulted source location.
inline void ExpectSense(const ScsiOutcome& outcome, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq,
                        std::source_location where = std::source_location::current())
{
    const SenseFields sense = outcome.Sense();
    // Both triples go through the same formatter, so they are compared as text and the failure
    // message shows the same form.
    const std::string actual = fake::senseTriple(sense.key, sense.asc, sense.ascq);
    const std::string expected = fake::senseTriple(key, asc, ascq);
    if (actual != expected)
        ADD_FAILURE_AT(where.file_name(), int(where.line())) << "sense " << actual << ", expected " << expected;
}
