/*
 * Turns a drive family's error limits into a pass or fail verdict for a tape test. SetLimit must
 * run first. It copies the family's maximum rate and scales the family's per-megabyte error
 * allowance by the test size. Evaluate then compares counters read from one or two log page
 * buffers against those stored limits. The family's ErrorCount kind decides which log parameters
 * are summed and whether a rate or a count is judged. Both the measured value and its limit are
 * recorded as figures, and the verdict line is written only when asked for.
 */
#include "drive/ErrorRateEvaluator.h"

#include "app/OperationContext.h"
#include "drive/DriveCommandSet.h"
#include "family/FamilyTraits.h"
#include "util/TextBuffer.h"

// The limit is worked out in 64 bits: the largest test sizes would overflow a
// 32-bit product and turn the limit negative.
void ErrorRateEvaluator::SetLimit(DriveFamily family, std::uint32_t sizeMb)
{
    const DriveFamilyTraits& traits = FamilyTraitsOf(family);
    maximumRate_ = traits.maximumErrorRate;
    maximumErrors_ = traits.errorsPerMb * std::int64_t(sizeMb);
}

std::int64_t ErrorRateEvaluator::Parameter(const std::uint8_t* page, std::uint16_t code) const
{
    // A null page counts as zero errors, so a null pageB adds nothing to the two-page sum.
    if (page == nullptr) {
        return 0;
    }
    return std::int64_t(commandSet_.GetLogParameter(page, kPageLength, code));
}

bool ErrorRateEvaluator::Evaluate(DriveFamily family, bool report, const std::uint8_t* pageA,
                                  const std::uint8_t* pageB)
{
    const ErrorCount count = FamilyTraitsOf(family).errorCount;
    // A family with no error count gives false, the same result as a failed verdict.
    if (count == ErrorCount::None) {
        return false;
    }
    TextBuffer line;
    if (count == ErrorCount::Rate) {
        const std::int64_t errors = Parameter(pageA, 0x0000);
        const std::int64_t total = errors + Parameter(pageA, 0x0001);
        // The rate is errors over errors plus parameter 0001h: 3 errors and 997 others give 3 /
        // 1000, which is 0.3%. A total of zero or less, or a negative error count, gives a rate of
        // 0 instead of a division by zero, and a rate of 0 passes.
        const double rate = (total <= 0 || errors < 0) ? 0.0 : double(errors) / double(total);
        context_.Output().RecordFigure("errorRatePercent", rate * 100.0);
        context_.Output().RecordFigure("errorRateLimitPercent", maximumRate_ * 100.0);
        if (report) {
            line.Format("Max allowed error rate: %0.3f%%.  Actual error rate: %0.3f%%.", maximumRate_ * 100.0,
                        rate * 100.0);
            context_.Output().WriteLine(line.CStr());
        }
        return rate <= maximumRate_;
    }
    std::int64_t errors = 0;
    switch (count) {
    // Each family kind sums different parameters. The default case adds parameter 0006h of both
    // pages, which is where a second page counts.
    case ErrorCount::TravanPair: errors = Parameter(pageA, 0x0000) + Parameter(pageA, 0x0001); break;
    case ErrorCount::DdsCounter: errors = Parameter(pageA, 0x8008); break;
    default: errors = Parameter(pageA, 0x0006) + Parameter(pageB, 0x0006); break;
    }
    context_.Output().RecordFigure("errors", errors);
    context_.Output().RecordFigure("errorLimit", maximumErrors_);
    if (report) {
        line.Format("Max allowed errors: %lld.  Actual errors: %lld.", static_cast<long long>(maximumErrors_),
                    static_cast<long long>(errors));
        context_.Output().WriteLine(line.CStr());
    }
    return errors <= maximumErrors_;
}
