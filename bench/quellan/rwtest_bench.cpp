// rwtest through the whole diagnostics stack (engine, operations, command
// set, transport, platform) on an emulated drive, against a bare loop of the
// same CDBs sent straight to the same drive that fills each block with the
// pattern and compares each block read back, as any read/write test must.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "app/CommandEngine.h"
#include "devices/DeviceList.h"
#include "drive/DriveCommandSet.h"
#include "emulated_drive.h"
#include "figures.h"

namespace bench {
namespace {

// Key under which a failure is stored by recordFailure and read back by rwtestRow through
// failure(kFigure), so both must use the same text.
constexpr const char* kFigure = "rwtest";
// The stack may take at most 1.2 times as long as the bare loop; the ok and MISSED labels in
// rwtestRow repeat this value, so change them together.
constexpr double kTargetRatio = 1.2;

std::string figureName()
{
    return "rwtest " + std::to_string(sizes().rwtestMb) +
           " MB, stack vs bare CDB loop with fill and compare (emulated)";
}

// The bare loop stands for the stack only while it sends the same WRITE and READ CDBs, as many.
std::string compareTransfers(const TransferTallies& stack, const TransferTallies& bare)
{
    // writeCdb(0, 0) and readCdb(0, 0) are built only for their byte 0, the operation code that
    // keys both tallies.
    for (std::uint8_t opcode : {writeCdb(0, 0)[0], readCdb(0, 0)[0]}) {
        const auto inStack = stack.find(opcode);
        const auto inBare = bare.find(opcode);
        // A code absent from either side counts as a difference, as does any unequal tally, so a
        // run that sent no writes fails instead of passing.
        if (inStack == stack.end() || inBare == bare.end() || !(inStack->second == inBare->second)) {
            return "the bare loop's transfers (operation code " + std::to_string(opcode) + ") differ from rwtest's";
        }
    }
    // An empty string means the tallies match; callers treat any other text as the failure reason.
    return {};
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    // Uses the steady clock, so the figure is not disturbed by changes to the wall clock.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void RwtestOnEmulatedDrive(benchmark::State& state)
{
    EmulatedDrive drive;
    FakeOperator quiet;
    DiagnosticsApplication application(quiet.dialogs, quiet.beeper);
    // failed holds the first error; an emulator error skips startDiagnostics, and once it is set
    // no iteration runs and the benchmark ends with SkipWithError.
    std::string failed = drive.error().empty() ? startDiagnostics(application, quiet) : drive.error();
    CountingList list;
    // With rwtestMb of 64 this gives "rwtest;-getByIndex:0;-ts:64;", the same size figureName
    // reports.
    const std::string command = "rwtest;-getByIndex:0;-ts:" + std::to_string(sizes().rwtestMb) + ";";
    std::uint32_t blockLength = 0;
    if (failed.empty()) {
        application.Engine()->SetOutputWindows(&list, nullptr, nullptr);
        // Read once before any timing, so the bare loop builds its CDBs for the block length the
        // drive reports for device 0.
        blockLength = application.CommandSet().ReadBlockLength(*application.Devices()->Get(0));
    }
    for (auto _ : state) {
        if (!failed.empty()) {
            break;
        }
        // Discards whatever the drive tallied before this run, so the next takeTransfers holds
        // only rwtest's CDBs.
        static_cast<void>(drive.unit().takeTransfers());
        // insideSeconds only grows; the difference after the run is the emulator's share of this
        // run alone.
        const double insideBefore = drive.unit().insideSeconds();
        auto start = std::chrono::steady_clock::now();
        application.Engine()->RunCommand(command.c_str());
        // RunCommand only starts the command; waiting here makes the stack time cover the whole
        // test.
        application.Engine()->WaitForCommand();
        const double stack = secondsSince(start);
        const double stackInside = drive.unit().insideSeconds() - insideBefore;
        if (!application.Engine()->LastResult()) {
            failed = "rwtest failed: " + list.LastLine();
            break;
        }
        // Taken before the bare loop starts, so the bare loop's tally returned at the compare
        // holds only its own CDBs.
        const TransferTallies stackTransfers = drive.unit().takeTransfers();
        start = std::chrono::steady_clock::now();
        failed = runBareTapeLoop(drive.unit(), blockLength, sizes().rwtestMb * kTestBlocksPerMb);
        const double bare = secondsSince(start);
        if (failed.empty()) {
            failed = compareTransfers(stackTransfers, drive.unit().takeTransfers());
        }
        if (!failed.empty()) {
            break;
        }
        // With manual time, the benchmark reports the stack's time only; the bare and in-emulator
        // times reach the report through recordBest and the counters.
        state.SetIterationTime(stack);
        recordBest("rwtest.stack", stack);
        recordBest("rwtest.stack.emulator", stackInside);
        recordBest("rwtest.bare", bare);
    }
    // Detaches the list before it goes out of scope, so the engine keeps no pointer to it.
    application.Engine()->SetOutputWindows(nullptr, nullptr, nullptr);
    if (!failed.empty()) {
        recordFailure(kFigure, failed);
        state.SkipWithError(failed.c_str());
        return;
    }
    // value_or(0) shows 0 when no iteration recorded a time.
    state.counters["bare_loop_s"] = recorded("rwtest.bare").value_or(0);
    state.counters["inside_emulator_s"] = recorded("rwtest.stack.emulator").value_or(0);
}

}  // namespace

void registerRwtest()
{
    // One iteration in quick mode, otherwise three; UseManualTime makes SetIterationTime, not the
    // wall time of the loop body, the measured figure.
    benchmark::RegisterBenchmark("RwtestOnEmulatedDrive", RwtestOnEmulatedDrive)
        ->Iterations(sizes().quick ? 1 : 3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

Row rwtestRow()
{
    const auto stack = recorded("rwtest.stack");
    const auto bare = recorded("rwtest.bare");
    // Without both figures, or with a bare time of zero or less that would make the ratio
    // meaningless, the row shows the stored failure instead.
    if (!stack || !bare || *bare <= 0) {
        return unmeasuredRow(figureName(), failure(kFigure));
    }
    // For example, 1.8 s through the stack against 1.5 s bare gives 1.2, which is still ok because
    // the test is <=.
    const double ratio = *stack / *bare;
    return {figureName(), formatSeconds(*stack), formatSeconds(*bare),
            formatRatio(ratio) + (ratio <= kTargetRatio ? " ok <= 1.2x" : " MISSED > 1.2x")};
}

}  // namespace bench
