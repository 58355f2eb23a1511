// The one-step commands on the drive: retension, parking the load arm and the
// resident self-test.
#include "app/OperationContext.h"
#include "app/OutputChannel.h"
#include "devices/TapeDevice.h"
#include "drive/DriveCommandSet.h"
#include "drive/TapeDriveOperations.h"
#include "transport/ScsiOutcome.h"

namespace {

constexpr std::uint8_t kAscqMediumLoadable = 0x03;
constexpr std::uint8_t kAscOperatingConditionsChanged = 0x3F;
constexpr std::uint8_t kKeyVendorSpecific = 0x09;
constexpr std::uint8_t kAscVendorMediumPresent = 0x80;

// The answers of a drive that still holds a cartridge when its arm should move.
bool ReportsMediumPresent(const SenseFields& sense)
{
    // A no-medium sense with ASCQ 03h counts as medium present. So does a unit attention with ASC
    // 3Fh, or any other category with key 09h and ASC 80h.
    switch (sense.category) {
    case SenseCategory::NoMedium: return sense.ascq == kAscqMediumLoadable;
    case SenseCategory::UnitAttention: return sense.asc == kAscOperatingConditionsChanged;
    default: return sense.key == kKeyVendorSpecific && sense.asc == kAscVendorMediumPresent;
    }
}

}  // namespace

void ManualOperations::WriteOpening(CommandCode code)
{
    TapeDevice* drive = BeginReport();
    if (drive == nullptr) {
        return;
    }
    // Only park and unpark send a Test Unit Ready here, and its result is ignored.
    if (code == CommandCode::Park || code == CommandCode::Unpark) {
        static_cast<void>(commandSet_.TestUnitReady(*drive));
    }
    WriteTitle(code);
}

bool ManualOperations::Retension()
{
    TapeDevice* current = context_.CurrentDrive();
    if (current == nullptr) {
        return false;
    }
    const TapeDevice& drive = *current;
    WriteOpening(CommandCode::Retension);
    // The first Test Unit Ready is discarded and only the second is judged, so a failure reported
    // only by the first does not stop the retension.
    static_cast<void>(commandSet_.TestUnitReady(drive));
    if (const ScsiOutcome ready = commandSet_.TestUnitReady(drive); !ready) {
        ReportNotReady(ready);
        WriteLine(OutputChannel::kBlankLine);
        return false;
    }
    if (const ScsiOutcome outcome = commandSet_.Load(drive, true); !outcome) {
        WriteFailure(drive, "Failure on: Retension Tape", outcome);
        return false;
    }
    // The position read's result is not checked; completion is reported from the load outcome
    // alone.
    static_cast<void>(commandSet_.ReadPosition(drive));
    WriteLine("Tape retension complete.");
    WriteLine(OutputChannel::kBlankLine);
    return true;
}

bool ManualOperations::ParkArmCommand(bool park)
{
    TapeDevice* current = context_.CurrentDrive();
    if (current == nullptr) {
        return false;
    }
    const TapeDevice& drive = *current;
    WriteOpening(park ? CommandCode::Park : CommandCode::Unpark);
    const ScsiOutcome outcome = commandSet_.ParkArm(drive, park);
    if (outcome) {
        WriteLine(park ? "Drive Arm successfully parked." : "Drive Arm successfully unparked.");
        WriteLine(OutputChannel::kBlankLine);
        return true;
    }
    WriteLine(park ? "Drive Arm failed to park." : "Drive Arm failed to unpark.");
    const bool mediumPresent = ReportsMediumPresent(outcome.Sense());
    // A failed park always shows the sense text, and adds the removal hint when medium is present.
    // A failed unpark shows either the hint or the sense text, never both.
    if (park) {
        if (mediumPresent) {
            WriteLine("Media must be completely removed before the device arm can be parked.");
        }
        WriteLine(FormatSense(drive, outcome).CStr());
    } else if (mediumPresent) {
        WriteLine("Media must be completely removed before the device arm can be unparked.");
    } else {
        WriteLine(FormatSense(drive, outcome).CStr());
    }
    WriteLine(OutputChannel::kBlankLine);
    return false;
}

bool ManualOperations::ResidentSelfTest()
{
    TapeDevice* current = context_.CurrentDrive();
    if (current == nullptr) {
        return false;
    }
    const TapeDevice& drive = *current;
    WriteOpening(CommandCode::SelfTest);
    WriteLine("Issued Cmd: Begin Resident Device Test.");
    // The Test Unit Ready result is ignored. Pass or fail comes only from whether the self-test
    // command succeeded.
    static_cast<void>(commandSet_.TestUnitReady(drive));
    const bool passed = commandSet_.SelfTest(drive).Ok();
    WriteLine(passed ? "Resident Device Test Complete: Report Pass." : "Resident Device Test Complete: Report Fail.");
    WriteLine(OutputChannel::kBlankLine);
    return passed;
}
