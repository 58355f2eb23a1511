// Judges a tape test by the drive's own error counters: a maximum error count
// (or, on Travan 40 drives, a maximum error rate) that grows with the amount
// of tape moved, compared with the counters of the error log pages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "family/DriveFamily.h"

class OperationContext;
class DriveCommandSet;

class ErrorRateEvaluator {
public:
    // The log page buffers the tests read; Evaluate looks no further.
    static constexpr std::size_t kPageLength = 4096;

    ErrorRateEvaluator(DriveCommandSet& commandSet, OperationContext& context) : commandSet_(commandSet), context_(context) {}

    void SetLimit(DriveFamily family, std::uint32_t sizeMb);
    // pageB may be null. With report set, the verdict line is written.
    bool Evaluate(DriveFamily family, bool report, const std::uint8_t* pageA, const std::uint8_t* pageB);

    std::int64_t MaximumErrors() const { return maximumErrors_; }
    double MaximumRate() const { return maximumRate_; }

private:
    std::int64_t Parameter(const std::uint8_t* page, std::uint16_t code) const;

    DriveCommandSet& commandSet_;
    OperationContext& context_;
    std::int64_t maximumErrors_ = 0;
    double maximumRate_ = 0.0;
};
