/*
 * Puts one emulated tape drive behind the platform for the benchmarks. EmulatedDrive parses a
 * one-unit device set, wraps the emulated device in a TimedUnit through the factory callback, and
 * installs that host as the platform's only one until it is destroyed. TimedUnit sums the time
 * each command spends in the emulator and tallies data-transfer CDBs by opcode. runBareTapeLoop
 * sends the tape-test CDBs straight to a unit as a reference.
 */
#include "emulated_drive.h"

#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include "app/CommandEngine.h"
#include "emulator/device.h"
#include "figures.h"
#include "platform/hosts.h"
#include "support/platform/emulated_units.h"

namespace bench {
namespace {

// Exactly one unit is declared; the constructor rejects a parse that yields any other number of
// devices.
constexpr const char* kDeviceSet =
    "[port 0]\ndriver = aic78xx\n\n"
    "[unit 0:0:2:0]\npersonality = lto2\nclaimed = Tape0\n";

std::string sendCdb(platform::Unit& unit, const Cdb6& cdb, platform::DataDirection direction,
                    std::span<std::uint8_t> data, const char* what)
{
    platform::ScsiRequest request;
    request.cdb = cdb;
    request.direction = direction;
    request.data = data;
    const platform::ScsiResult result = unit.execute(request);
    // Empty on success; a transport error or any nonzero status becomes "<what> failed", e.g.
    // "REWIND failed".
    return result.transportError || result.status != 0 ? std::string(what) + " failed" : std::string();
}

}  // namespace

platform::ScsiResult TimedUnit::execute(const platform::ScsiRequest& request)
{
    // Only commands that move data are tallied, and an empty CDB has no opcode to key on.
    if (request.direction != platform::DataDirection::None && !request.cdb.empty()) {
        std::lock_guard lock(tallyMutex_);
        TransferTally& tally = transfers_[request.cdb[0]];
        tally.cdb.assign(request.cdb.begin(), request.cdb.end());
        ++tally.count;
    }
    // The clock starts after the tally lock is released, so bookkeeping is not counted as emulator
    // time; the atomic sum lets concurrent calls add without that lock.
    const auto start = std::chrono::steady_clock::now();
    platform::ScsiResult result = inner().execute(request);
    const auto spent = std::chrono::steady_clock::now() - start;
    insideNs_ += std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count());
    return result;
}

TransferTallies TimedUnit::takeTransfers()
{
    std::lock_guard lock(tallyMutex_);
    return std::exchange(transfers_, {});
}

EmulatedDrive::EmulatedDrive()
{
    // The callback stores the wrapper in unit_ and hands the same object to the set, so commands
    // sent through the platform pass through TimedUnit.
    auto set = fake::emulatedSet(kDeviceSet, "bench.devices", &error_, [this](std::shared_ptr<emu::Device> device) {
        unit_ = std::make_shared<TimedUnit>(std::move(device));
        return unit_;
    });
    if (!set || set->devices.size() != 1) {
        error_ = "the benchmark's device set did not parse: " + error_;
        return;
    }
    // Only this host is installed, so the programs see exactly this drive; the destructor resets
    // the hosts.
    platform::setHostsForTesting({set->host});
}

EmulatedDrive::~EmulatedDrive() { platform::resetHostsForTesting(); }

int CountingList::AddLine(const char* text)
{
    last_ = text;
    // Returns the new line's index: the first call returns 0, the third returns 2.
    return count_++;
}

TextBuffer CountingList::LineAt(int index) const
{
    // After three lines, LineAt(2) gives the last text and any other index gives an empty buffer.
    return index == count_ - 1 ? TextBuffer(last_.c_str()) : TextBuffer();
}

std::string startDiagnostics(DiagnosticsApplication& application, FakeOperator& quiet)
{
    constexpr int kNtPlatform = 2;
    if (application.Start(kNtPlatform, quiet.messages) != StartupResult::DevicesFound) {
        return "the diagnostics found no supported drive";
    }
    application.Engine()->SetSheet(&quiet.sheet);
    return {};
}

void fillTestPattern(std::uint8_t* block)
{
    // The pattern repeats every 256 bytes: one period, then copies of it, as fast as a fill gets.
    constexpr std::uint32_t kPeriod = 256;
    for (std::uint32_t i = 0; i < kPeriod; ++i) {
        block[i] = std::uint8_t(i);
    }
    // Copies the first period into each following 256-byte slot: 255 copies for 65536 bytes, so
    // block must hold kTestBlockBytes.
    for (std::uint32_t offset = kPeriod; offset < kTestBlockBytes; offset += kPeriod) {
        std::memcpy(block + offset, block, kPeriod);
    }
}

std::string runBareTapeLoop(platform::Unit& unit, std::uint32_t blockLength, std::uint32_t blocks)
{
    std::vector<std::uint8_t> pattern(kTestBlockBytes);
    fillTestPattern(pattern.data());
    std::vector<std::uint8_t> block(kTestBlockBytes);
    using platform::DataDirection;
    // Each later step runs only while failed is empty, so the first failing command's message is
    // returned.
    std::string failed = sendCdb(unit, rewindCdb(), DataDirection::None, {}, "REWIND");
    // Built once: with blockLength 512 the CDB asks for 128 blocks, and in variable mode (0) for
    // 65536 bytes.
    const Cdb6 write = writeCdb(blockLength, kTestBlockBytes);
    for (std::uint32_t i = 0; i < blocks && failed.empty(); ++i) {
        fillTestPattern(block.data());
        failed = sendCdb(unit, write, DataDirection::Out, block, "WRITE");
    }
    if (failed.empty()) {
        failed = sendCdb(unit, filemarkCdb(), DataDirection::None, {}, "WRITE FILEMARKS");
    }
    if (failed.empty()) {
        failed = sendCdb(unit, rewindCdb(), DataDirection::None, {}, "REWIND");
    }
    const Cdb6 read = readCdb(blockLength, kTestBlockBytes);
    for (std::uint32_t i = 0; i < blocks && failed.empty(); ++i) {
        // READ lands in the same buffer and is checked against the untouched pattern copy.
        failed = sendCdb(unit, read, DataDirection::In, block, "READ");
        if (failed.empty() && std::memcmp(block.data(), pattern.data(), kTestBlockBytes) != 0) {
            failed = "READ gave back other data than was written";
        }
    }
    if (failed.empty()) {
        failed = sendCdb(unit, rewindCdb(), DataDirection::None, {}, "REWIND");
    }
    return failed;
}

}  // namespace bench
