/*
 * Holds the run's process-wide results and builds the report rows and the reference CDBs.
 * Measurements keep one value per name, the best or worst over all rounds, and failures keep one
 * reason per name; the row functions read both after the benchmarks. The CDB builders give the
 * bare loops six-byte commands.
 */
#include "figures.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace bench {
namespace {

// Shared by every benchmark of the run and never cleared, so values gather across all rounds and
// iterations.
Sizes currentSizes;
std::map<std::string, double> values;
std::map<std::string, std::string> failures;

std::string formatted(const char* format, double value)
{
    char text[64];
    // snprintf cuts anything past 63 characters.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

Cdb6 transferCdb(std::uint8_t opcode, std::uint32_t blockLength, std::uint32_t bytes)
{
    // Fixed-block mode counts blocks, variable mode counts bytes.
    const std::uint32_t count = blockLength == 0 ? bytes : bytes / blockLength;
    return {opcode, std::uint8_t(blockLength == 0 ? 0x00 : 0x01), std::uint8_t(count >> 16), std::uint8_t(count >> 8),
            std::uint8_t(count), 0};
}

}  // namespace

const Sizes& sizes() { return currentSizes; }

void useQuickSizes()
{
    currentSizes.quick = true;
    currentSizes.rwtestMb = 5;  // the smallest size rwtest takes as given
    currentSizes.pageLines = 1000;
    currentSizes.pageTestMb = 5;
    currentSizes.iscsiMb = 4;
}

void recordBest(const std::string& name, double value)
{
    auto [at, inserted] = values.emplace(name, value);
    // The first value under a name is stored as is; later ones replace it only when smaller.
    if (!inserted) {
        at->second = std::min(at->second, value);
    }
}

void recordWorst(const std::string& name, double value)
{
    auto [at, inserted] = values.emplace(name, value);
    if (!inserted) {
        at->second = std::max(at->second, value);
    }
}

std::optional<double> recorded(const std::string& name)
{
    auto at = values.find(name);
    return at == values.end() ? std::nullopt : std::optional<double>(at->second);
}

void recordFailure(const std::string& name, const std::string& reason) { failures.emplace(name, reason); }

std::optional<std::string> failure(const std::string& name)
{
    auto at = failures.find(name);
    return at == failures.end() ? std::nullopt : std::optional<std::string>(at->second);
}

bool anyMeasurementFailed()
{
    // rfind at position 0 is a prefix test: "skipped: cannot start tgtd" does not count, but
    // "failed: READ failed" does.
    return std::any_of(failures.begin(), failures.end(),
                       [](const auto& entry) { return entry.second.rfind("skipped:", 0) != 0; });
}

std::string formatRow(const Row& row)
{
    return "ROW\t" + row.figure + "\t" + row.value + "\t" + row.reference + "\t" + row.verdict;
}

Row unmeasuredRow(const std::string& figure, const std::optional<std::string>& reason)
{
    return {figure, "-", "-", reason ? *reason : "not run"};
}

std::string formatSeconds(double seconds) { return formatted("%.3f s", seconds); }
std::string formatMilliseconds(double seconds) { return formatted("%.1f ms", seconds * 1000.0); }
std::string formatRatio(double ratio) { return formatted("%.2fx", ratio); }

Cdb6 writeCdb(std::uint32_t blockLength, std::uint32_t bytes) { return transferCdb(0x0A, blockLength, bytes); }
Cdb6 readCdb(std::uint32_t blockLength, std::uint32_t bytes) { return transferCdb(0x08, blockLength, bytes); }
Cdb6 filemarkCdb() { return {0x10, 0, 0, 0, 1, 0}; }
Cdb6 rewindCdb() { return {0x01, 0, 0, 0, 0, 0}; }

}  // namespace bench
