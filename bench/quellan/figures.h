// What one run of bench_quellan measures: its sizes, the best round of each
// measurement, and the ROW lines `scripts/bench` reads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace bench {

struct Sizes {
    bool quick = false;
    std::uint32_t rwtestMb = 1024;  // rwtest on the emulated drive, stack and bare loop
    int pageLines = 10000;          // lines sent to the page's list box
    std::uint32_t pageTestMb = 200; // rwtest run from the page while the GUI thread is watched
    std::uint32_t iscsiMb = 200;    // the rwtest transfers against tgt
};
const Sizes& sizes();
void useQuickSizes();

// Keeps the smallest value recorded under a name (seconds, or a stall).
void recordBest(const std::string& name, double value);
// Keeps the largest value recorded under a name.
void recordWorst(const std::string& name, double value);
std::optional<double> recorded(const std::string& name);
// A measurement that could not be taken: the first reason given is kept.
void recordFailure(const std::string& name, const std::string& reason);
std::optional<std::string> failure(const std::string& name);
// True when a measurement failed for a reason other than "skipped: ...".
bool anyMeasurementFailed();

struct Row {
    std::string figure;
    std::string value;
    std::string reference;
    std::string verdict;
};
// "ROW<TAB>figure<TAB>value<TAB>reference<TAB>verdict"
std::string formatRow(const Row& row);
// A figure whose measurement was not taken: why, or "not run" when the
// benchmark filter left it out.
Row unmeasuredRow(const std::string& figure, const std::optional<std::string>& reason);

std::string formatSeconds(double seconds);
std::string formatMilliseconds(double seconds);
std::string formatRatio(double ratio);

// The WRITE, READ, WRITE FILEMARKS and REWIND CDBs the tape tests send, for
// the bare loops that stand as references.
using Cdb6 = std::array<std::uint8_t, 6>;
Cdb6 writeCdb(std::uint32_t blockLength, std::uint32_t bytes);
Cdb6 readCdb(std::uint32_t blockLength, std::uint32_t bytes);
Cdb6 filemarkCdb();
Cdb6 rewindCdb();
// The data block of the tape tests: byte i holds i mod 256.
constexpr std::uint32_t kTestBlockBytes = 65536;
constexpr std::uint32_t kTestBlocksPerMb = 16;

// The benchmarks of each figure, registered once the sizes are known.
void registerRwtest();
void registerPage();
void registerIscsi();
// One row per figure, computed from what the benchmarks recorded.
Row rwtestRow();
Row pageLinesRow();
Row pageStallRow();
Row iscsiRow();

}  // namespace bench
