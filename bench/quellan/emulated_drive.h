// One emulated LTO drive reached through the platform the way the programs
// reach it, with the time spent inside the emulator counted, and the quiet
// operator services the diagnostics start with in a benchmark.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/OutputControls.h"
#include "platform/host.h"
#include "platform/virtual_clock.h"
#include "startup/DiagnosticsApplication.h"
#include "support/platform/fake_host.h"
#include "support/quellan/operator_fakes.h"

namespace bench {

// The data transfers a unit was sent: per operation code, the last CDB and how many.
struct TransferTally {
    std::vector<std::uint8_t> cdb;
    std::uint32_t count = 0;
    bool operator==(const TransferTally&) const = default;
};
using TransferTallies = std::map<std::uint8_t, TransferTally>;

// Forwards to the emulated unit, adds up the time each command spends there
// and tallies the READ and WRITE commands, so a bare loop can be held to the
// same CDBs as the stack.
class TimedUnit final : public fake::ForwardingUnit {
public:
    explicit TimedUnit(std::shared_ptr<platform::Unit> inner) : ForwardingUnit(std::move(inner)) {}
    platform::ScsiResult execute(const platform::ScsiRequest& request) override;
    double insideSeconds() const { return double(insideNs_.load()) / 1e9; }
    // The tallies since the last call.
    TransferTallies takeTransfers();

private:
    std::atomic<std::uint64_t> insideNs_{0};
    std::mutex tallyMutex_;
    TransferTallies transfers_;
};

// While alive: the platform's only host holds one LTO drive with a loaded
// tape, and the platform clock is virtual, so the emulated mechanics (load,
// rewind) cost no real time and only the software is measured.
class EmulatedDrive {
public:
    EmulatedDrive();
    ~EmulatedDrive();
    EmulatedDrive(const EmulatedDrive&) = delete;
    EmulatedDrive& operator=(const EmulatedDrive&) = delete;

    // Empty when the drive is in place.
    const std::string& error() const { return error_; }
    TimedUnit& unit() { return *unit_; }

private:
    platform::VirtualClock clock_;
    platform::ScopedClock installed_{clock_};
    std::shared_ptr<TimedUnit> unit_;
    std::string error_;
};

// A log list that keeps only the count and the last line, as cheap as a list can be.
class CountingList final : public LogListControl {
public:
    int AddLine(const char* text) override;
    void SetHorizontalExtent(int) override {}
    void SelectLine(int) override {}
    void Repaint() override {}
    int LineCount() const override { return count_; }
    TextBuffer LineAt(int index) const override;
    std::string LastLine() const { return last_; }

private:
    int count_ = 0;
    std::string last_;
};

// Starts the diagnostics on the platform's devices; empty when it found none.
std::string startDiagnostics(DiagnosticsApplication& application, FakeOperator& quiet);

// Fills one test block with the pattern of the tape tests.
void fillTestPattern(std::uint8_t* block);

// What any read/write test must do, straight to the unit: WRITE of `blocks`
// test blocks, each filled with the pattern before it is sent, a filemark,
// REWIND, READ of them back, each compared with the pattern, and REWIND;
// empty, or the first command that failed or block that differed.
std::string runBareTapeLoop(platform::Unit& unit, std::uint32_t blockLength, std::uint32_t blocks);

}  // namespace bench
