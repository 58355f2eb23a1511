/*
 * Reporting layer that the operation groups build on. Every line goes through the context's output
 * channel. BeginReport opens a report with a timestamp and the device header, but only when a
 * drive is selected. FormatSense turns a SCSI outcome into one line: DescribeFailureWithoutSense
 * first answers commands that never reached the drive or ended with a plain status; otherwise
 * FormatSense prints the sense bytes, adds two vendor bytes for families whose traits ask for
 * them, and appends any matching note from kSenseNotes. ReportNotReady and WriteFailure print
 * their own lines around FormatSense.
 */
#include "drive/TapeDriveOperations.h"

#include "app/CommandTable.h"
#include "app/OperationContext.h"
#include "app/OutputChannel.h"
#include "devices/TapeDevice.h"
#include "drive/DriveCommandSet.h"
#include "family/FamilyTraits.h"
#include "transport/ScsiOutcome.h"

namespace {

// One row of the note table. A sense result matches only when the whole flags-and-key byte, the
// ASC and the ASCQ all equal the row; FormatSense then appends text.
struct SenseNote {
    std::uint8_t keyByte;
    std::uint8_t asc;
    std::uint8_t ascq;
    const char* text;
};

// Byte 2 is compared whole: these are the filemark/EOM/ILI flags with no sense key.
constexpr SenseNote kSenseNotes[] = {
    {0x40, 0x00, 0x02, ", Failure: End of Partition (EOP) marker has been detected."},
    {0x80, 0x00, 0x01, ", Possible read beyond the end of valid data."},
};

struct StatusName {
    std::uint8_t status;
    const char* name;
};

// Names for SCSI status bytes, found by a linear scan in DescribeFailureWithoutSense. A status
// missing from this table prints as "unknown status".
constexpr StatusName kStatusNames[] = {
    {0x04, "CONDITION MET"},       {0x08, "BUSY"},         {0x10, "INTERMEDIATE"},
    {0x14, "INTERMEDIATE-CONDITION MET"}, {0x18, "RESERVATION CONFLICT"}, {0x22, "COMMAND TERMINATED"},
    {0x28, "TASK SET FULL"},       {0x30, "ACA ACTIVE"},   {0x40, "TASK ABORTED"},
};

constexpr const char* kNotDeliveredText = "Host adapter or driver error: the command did not reach the drive.";

// A failure that carries no sense data: its SCSI status, or that it never got to the drive.
bool DescribeFailureWithoutSense(const ScsiOutcome& outcome, TextBuffer& text)
{
    // Returns true when text now holds the whole description. Returns false when the caller should
    // decode sense instead. Only the not-delivered and other-status categories are answered here.
    if (outcome.Category() == ScsiCategory::NotDelivered) {
        text = TextBuffer(kNotDeliveredText);
        return true;
    }
    if (outcome.Category() != ScsiCategory::OtherStatus) {
        return false;
    }
    const char* name = "unknown status";
    for (const StatusName& entry : kStatusNames) {
        if (entry.status == outcome.Status()) {
            name = entry.name;
        }
    }
    // For status 0x18 this yields "SCSI status 18 (RESERVATION CONFLICT)".
    text.Format("SCSI status %02X (", outcome.Status());
    text.Append(name);
    text.Append(")");
    return true;
}

}  // namespace

OperationGroup::OperationGroup(OperationContext& context, DriveCommandSet& commandSet, ScsiTransport& transport,
                               int platformCode)
    : context_(context), commandSet_(commandSet), transport_(transport), platformCode_(platformCode)
{
}

OperationGroup::~OperationGroup() = default;

void OperationGroup::WriteLine(const char* text) { context_.Output().WriteLine(text); }

void OperationGroup::WriteTitle(CommandCode code)
{
    if (const char* title = CommandTitle(code)) {
        WriteLine(title);
    }
}

TextBuffer OperationGroup::FormatSense(const TapeDevice& drive, const ScsiOutcome& outcome)
{
    TextBuffer withoutSense;
    if (DescribeFailureWithoutSense(outcome, withoutSense)) {
        return withoutSense;
    }
    const SenseFields sense = outcome.Sense();
    TextBuffer text;
    // Three hex bytes, e.g. 40/00/02. Families with vendor sense bytes get two more, as
    // 40/00/02/xx/yy, before any note text.
    text.Format("%02X/%02X/%02X", sense.flagsAndKey, sense.asc, sense.ascq);
    if (FamilyTraitsOf(drive.Family()).senseWithVendorBytes) {
        TextBuffer extra;
        extra.Format("/%02X/%02X", sense.vendor16, sense.vendor17);
        text.AppendBuffer(extra);
    }
    for (const SenseNote& note : kSenseNotes) {
        if (sense.flagsAndKey == note.keyByte && sense.asc == note.asc && sense.ascq == note.ascq) {
            text.Append(note.text);
        }
    }
    return text;
}

void OperationGroup::ReportNotReady(const ScsiOutcome& testUnitReady)
{
    // Becoming-ready and no-medium results get their own advice and no sense line. Every other
    // result gets the generic failure line, plus the sense when a drive is selected.
    switch (testUnitReady.SenseKind()) {
    case SenseCategory::BecomingReady:
        WriteLine(OutputChannel::kBlankLine);
        WriteLine(kBecomingReadyText);
        WriteLine(kTryAgainText);
        return;
    case SenseCategory::NoMedium:
        WriteLine(kCheckTapeText);
        return;
    default:
        break;
    }
    WriteLine(kNotReadyFailureText);
    TapeDevice* drive = context_.CurrentDrive();
    if (drive != nullptr) {
        WriteLine(FormatSense(*drive, testUnitReady).CStr());
    }
}

void OperationGroup::WriteFailure(const TapeDevice& drive, const char* text, const ScsiOutcome& outcome)
{
    WriteLine(text);
    WriteLine(FormatSense(drive, outcome).CStr());
    WriteLine(OutputChannel::kBlankLine);
}

TapeDevice* OperationGroup::BeginReport()
{
    // With no selected drive nothing is printed and null is returned, which callers use to skip
    // their title.
    TapeDevice* current = context_.CurrentDrive();
    if (current != nullptr) {
        context_.Output().PrintTimestamp();
        PrintDeviceHeader(*current);
    }
    return current;
}

void OperationGroup::PrintDeviceHeader(TapeDevice& drive)
{
    TextBuffer connection;
    TextBuffer identity;
    TextBuffer serial;
    drive.Describe(platformCode_, connection, identity, serial);
    WriteLine(connection.CStr());
    WriteLine(identity.CStr());
    // The serial line is left out when Describe gives none; the blank line ends the header either
    // way.
    if (!serial.IsEmpty()) {
        WriteLine(serial.CStr());
    }
    WriteLine(OutputChannel::kBlankLine);
}
