// ExpectSense for the update tool's outcome, read through its own decoder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <source_location>

#include "report/scsi_outcome.h"
#include "support/platform/expect_sense.h"

// Formats the outcome with the same triple as the byte-span overload. An outcome without sense
// reads "no sense", which never equals a triple, so expecting any sense then fails at the caller's
// line.
inline void ExpectSense(const scsi_outcome& outcome, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq,
                        std::source_location where = std::source_location::current())
{
    const std::string actual =
        outcome.has_sense ? fake::senseTriple(outcome.sense_key, outcome.asc, outcome.ascq) : std::string("no sense");
    const std::string expected = fake::senseTriple(key, asc, ascq);
    if (actual != expected)
        ADD_FAILURE_AT(where.file_name(), int(where.line())) << "sense " << actual << ", expected " << expected;
}
