// The transfers of rwtest against tgt (iSCSI): rwtest itself stops at LOG
// SELECT there, so its WRITE/READ sequence goes through the diagnostics'
// command set, pass-through transport and the platform's iscsi host, and the
// same CDBs through a bare libiscsi session, in one run on one tgtd.
#include <benchmark/benchmark.h>
#include <iscsi/iscsi.h>
#include <iscsi/scsi-lowlevel.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "devices/DeviceList.h"
#include "drive/DriveCommandSet.h"
#include "emulated_drive.h"
#include "figures.h"
#include "platform/hosts.h"
#include "tgt_target.h"

namespace bench {
namespace {

// Key under which this figure's failure or skip reason is recorded; the timings use their own
// names.
constexpr const char* kFigure = "iscsi";
// The only LUN tgt is started with; the platform's host URL and the bare session both use it, so
// both paths reach the same tape.
constexpr int kTapeLun = 1;

std::string figureName()
{
    return "rwtest transfers " + std::to_string(sizes().iscsiMb) + " MB on tgt, stack vs bare libiscsi";
}

// Builds the same i mod 256 block byte by byte; the write loops send it unchanged, and the read
// loops overwrite it without comparing.
std::vector<std::uint8_t> testBlock()
{
    std::vector<std::uint8_t> block(kTestBlockBytes);
    for (std::uint32_t i = 0; i < kTestBlockBytes; ++i) {
        block[i] = std::uint8_t(i);
    }
    return block;
}

// A reason on one line, short enough for a table cell.
std::string oneLine(std::string text)
{
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
    // A reason that ends with an empty quoted log loses the dangling ": ".
    while (!text.empty() && (text.back() == ' ' || text.back() == ':')) {
        text.pop_back();
    }
    constexpr std::size_t kLongest = 160;
    // A longer reason keeps 160 characters plus "...", 163 in all.
    return text.size() > kLongest ? text.substr(0, kLongest) + "..." : text;
}

// Returns an empty string or the first step that failed; each step returns at once, so no later
// command is sent after a failure.
std::string viaCommandSet(DriveCommandSet& commands, const TapeDevice& drive, std::uint32_t blockLength,
                          std::uint32_t blocks)
{
    std::vector<std::uint8_t> block = testBlock();
    const int length = int(kTestBlockBytes);
    if (!commands.Rewind(drive)) {
        return "REWIND failed";
    }
    for (std::uint32_t i = 0; i < blocks; ++i) {
        if (!commands.WriteData(drive, blockLength, block.data(), length)) {
            return "WRITE failed";
        }
    }
    if (!commands.WriteFilemark(drive) || !commands.Rewind(drive)) {
        return "WRITE FILEMARKS or REWIND failed";
    }
    for (std::uint32_t i = 0; i < blocks; ++i) {
        if (!commands.ReadData(drive, blockLength, block.data(), length)) {
            return "READ failed";
        }
    }
    return commands.Rewind(drive) ? std::string() : "REWIND failed";
}

// One libiscsi session to the tape, with nothing of the diagnostics or the platform.
class BareSession {
public:
    explicit BareSession(int port)
    {
        context_ = iscsi_create_context("iqn.2024-01.bench.local:bare-loop");
        // A null context here makes the destructor skip both logout and destroy.
        if (context_ == nullptr) {
            error_ = "cannot create a libiscsi context";
            return;
        }
        iscsi_set_targetname(context_, tgt::Target::kIqn);
        iscsi_set_session_type(context_, ISCSI_SESSION_NORMAL);
        iscsi_set_header_digest(context_, ISCSI_HEADER_DIGEST_NONE_CRC32C);
        const std::string portal = "127.0.0.1:" + std::to_string(port);
        // A failed login keeps the context, and measure uses error_ to skip every iteration.
        if (iscsi_full_connect_sync(context_, portal.c_str(), kTapeLun) != 0) {
            error_ = std::string("bare libiscsi login failed: ") + iscsi_get_error(context_);
        }
    }
    ~BareSession()
    {
        if (context_ != nullptr) {
            iscsi_logout_sync(context_);
            iscsi_destroy_context(context_);
        }
    }
    BareSession(const BareSession&) = delete;
    BareSession& operator=(const BareSession&) = delete;
    const std::string& error() const { return error_; }

    // Returns true only when the command completed with GOOD status. A READ gets the vector as its
    // data-in buffer so the data lands there, a WRITE passes it as the outgoing data, and
    // no-transfer commands send length 0.
    bool send(Cdb6 cdb, int direction, std::vector<std::uint8_t>& data)
    {
        const int length = direction == SCSI_XFER_NONE ? 0 : int(data.size());
        scsi_task* task = scsi_create_task(int(cdb.size()), cdb.data(), direction, length);
        if (task == nullptr) {
            return false;
        }
        if (direction == SCSI_XFER_READ) {
            scsi_task_add_data_in_buffer(task, length, data.data());
        }
        iscsi_data out{data.size(), data.data()};
        scsi_task* done = iscsi_scsi_command_sync(context_, kTapeLun, task, direction == SCSI_XFER_WRITE ? &out : nullptr);
        const bool good = done != nullptr && done->status == SCSI_STATUS_GOOD;
        scsi_free_scsi_task(task);
        return good;
    }

private:
    iscsi_context* context_ = nullptr;
    std::string error_;
};

std::string viaBareSession(BareSession& session, std::uint32_t blockLength, std::uint32_t blocks)
{
    std::vector<std::uint8_t> block = testBlock();
    std::vector<std::uint8_t> none;
    if (!session.send(rewindCdb(), SCSI_XFER_NONE, none)) {
        return "bare REWIND failed";
    }
    for (std::uint32_t i = 0; i < blocks; ++i) {
        if (!session.send(writeCdb(blockLength, kTestBlockBytes), SCSI_XFER_WRITE, block)) {
            return "bare WRITE failed";
        }
    }
    if (!session.send(filemarkCdb(), SCSI_XFER_NONE, none) || !session.send(rewindCdb(), SCSI_XFER_NONE, none)) {
        return "bare WRITE FILEMARKS or REWIND failed";
    }
    for (std::uint32_t i = 0; i < blocks; ++i) {
        if (!session.send(readCdb(blockLength, kTestBlockBytes), SCSI_XFER_READ, block)) {
            return "bare READ failed";
        }
    }
    return session.send(rewindCdb(), SCSI_XFER_NONE, none) ? std::string() : "bare REWIND failed";
}

template <typename Loop>
double timed(std::string& failed, Loop loop)
{
    const auto start = std::chrono::steady_clock::now();
    failed = loop();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void measure(benchmark::State& state, const tgt::Target& target)
{
    // The target is handed to the platform through SCSI_HOSTS and the host list is reset before
    // the diagnostics start; both are undone after the loop, whether or not it failed.
    setenv("SCSI_HOSTS", ("iscsi:" + target.url("/" + std::to_string(kTapeLun))).c_str(), 1);
    platform::resetHostsForTesting();
    FakeOperator quiet;
    DiagnosticsApplication application(quiet.dialogs, quiet.beeper);
    std::string failed = startDiagnostics(application, quiet);
    BareSession bare(target.port());
    // A diagnostics failure takes precedence; the bare login error is used only when the start
    // succeeded.
    if (failed.empty()) {
        failed = bare.error();
    }
    // Example: 200 MB gives 3200 blocks of 65536 bytes for each path.
    const std::uint32_t blocks = sizes().iscsiMb * kTestBlocksPerMb;
    for (auto _ : state) {
        if (!failed.empty()) {
            break;
        }
        const TapeDevice& drive = *application.Devices()->Get(0);
        // Read from the drive and given to both loops, so stack and bare build identical CDBs.
        const std::uint32_t blockLength = application.CommandSet().ReadBlockLength(drive);
        const double stack = timed(failed, [&] { return viaCommandSet(application.CommandSet(), drive, blockLength, blocks); });
        if (!failed.empty()) {
            break;
        }
        const double reference = timed(failed, [&] { return viaBareSession(bare, blockLength, blocks); });
        // Only the stack time is the iteration time; both are kept per name as the fastest round,
        // from which iscsiRow builds the ratio.
        state.SetIterationTime(stack);
        recordBest("iscsi.stack", stack);
        recordBest("iscsi.bare", reference);
    }
    unsetenv("SCSI_HOSTS");
    platform::resetHostsForTesting();
    if (!failed.empty()) {
        // The "failed: " prefix makes anyMeasurementFailed count it, unlike the "skipped: " reason
        // used when tgtd cannot start.
        recordFailure(kFigure, "failed: " + oneLine(failed));
        state.SkipWithError(failed.c_str());
    }
}

void RwtestTransfersOnTgt(benchmark::State& state)
{
    // Leaves 64 MB of tape beyond the transferred data, e.g. 264 MB for 200 MB.
    const int tapeMb = int(sizes().iscsiMb) + 64;
    tgt::Target target({{kTapeLun, "ORVANDEL", "ULTRIUM 2-SCSI", "1380", tapeMb}});
    if (!target.ok()) {
        const std::string reason = "skipped: cannot start tgtd: " + oneLine(target.failure());
        recordFailure(kFigure, reason);
        state.SkipWithError(reason.c_str());
        return;
    }
    measure(state, target);
}

}  // namespace

void registerIscsi()
{
    // One iteration in quick mode, two otherwise; with manual time the reported figure is the
    // stack loop's seconds.
    benchmark::RegisterBenchmark("RwtestTransfersOnTgt", RwtestTransfersOnTgt)
        ->Iterations(sizes().quick ? 1 : 2)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

Row iscsiRow()
{
    const auto stack = recorded("iscsi.stack");
    const auto bare = recorded("iscsi.bare");
    // A missing timing or a non-positive bare time gives the unmeasured row, which also keeps the
    // ratio from dividing by zero. Example: stack 4.0 s and bare 2.0 s give "2.00x".
    if (!stack || !bare || *bare <= 0) {
        return unmeasuredRow(figureName(), failure(kFigure));
    }
    return {figureName(), formatSeconds(*stack), formatSeconds(*bare), formatRatio(*stack / *bare)};
}

}  // namespace bench
