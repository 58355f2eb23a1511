/*
 * Turns operator command text into drive operations on the drive of the active page. RunCommand
 * refuses while busy and parses the text. Rows marked for the calling thread run at once. For the
 * rest it checks an upgrade image and asks any confirmation a command word carries, then starts a
 * worker that calls Dispatch and clears busy once the output shows every line. Dispatch finds the
 * command's row and group and either writes the drive's refusal or runs the operation. Flags set
 * by hot keys and by the upgrade check persist across commands.
 */
#include "app/CommandEngine.h"

#include <cstring>
#include <string>
#include <system_error>

#include "app/CommandTable.h"
#include "app/DriveOperations.h"
#include "devices/DeviceList.h"
#include "family/DriveFamily.h"
#include "family/FamilyTraits.h"

namespace {

constexpr const char* kDowngradeQuestion =
    "You have chosen a Firmware Version that is older or the same as your current version. \n"
    "Are you sure you want to continue?";

constexpr const char* kWorkerFailedText = "The command could not be started.";

constexpr int kVirtualKeyF1 = 0x70;

}  // namespace

// F1 is registered with no modifier, and HandleHotKey accepts only Ctrl, so F1 is never handled
// here.
const OperatorHotKey CommandEngine::kHotKeys[3] = {
    {kHotKeyErrorReport, kModControl, 'E'},
    {kHotKeyOemOverride, kModControl, 'O'},
    {kHotKeyHelp, 0, kVirtualKeyF1},
};

CommandEngine::CommandEngine(DeviceList& devices, OperatorDialogs& dialogs, Beeper& beeper)
    : devices_(devices), dialogs_(dialogs), output_(beeper, [this] { NotifyFirmwareSuccess(); }),
      tokens_(std::make_unique<CommandTokens>())
{
}

// Joining here keeps a running worker from using the engine after it is destroyed.
CommandEngine::~CommandEngine() { WaitForCommand(); }

void CommandEngine::RunCommand(const char* text)
{
    // A second command would share the parse state and the drive with the
    // running one; pages check first, this keeps a slip harmless.
    if (IsBusy()) {
        outcome_.store(CommandOutcome::Busy);
        BeepBusy();
        return;
    }
    // Cleared first so an invalid or cancelled command leaves LastResult false.
    lastResult_.store(false);
    output_.ClearFigures();
    if (!ParseCommand(text)) {
        outcome_.store(CommandOutcome::Invalid);
        WriteLine(kInvalidCommandText);
        if (commandHelp_ != nullptr) {
            const std::string why = DescribeInvalidCommand(text) + " See " + commandHelp_ + ".";
            WriteLine(why.c_str());
        }
        WriteLine(OutputChannel::kBlankLine);
        return;
    }
    const CommandRow* row = FindCommandRow(parsed_.code);
    if (row != nullptr && row->onCallingThread) {
        outcome_.store(CommandOutcome::Ran);
        lastResult_.store(Dispatch());
        return;
    }
    // The upgrade check comes before the general warning, so a declined downgrade asks nothing
    // more.
    if (parsed_.code == CommandCode::Upgrade && !PrecheckUpgrade()) {
        WriteCancelled();
        return;
    }
    if (!ShowCommandWarning(text)) {
        WriteCancelled();
        return;
    }
    StartWorker();
}

bool CommandEngine::ParseCommand(const char* text) { return ParseCommandText(text, *tokens_, parsed_, flags_); }

// Loaders always take the image; a drive asks before an image that is not
// newer than its firmware. False when the operator cancels.
bool CommandEngine::PrecheckUpgrade()
{
    TapeDevice* drive = CurrentDrive();
    if (drive == nullptr || operations_ == nullptr) {
        return true;
    }
    if (IsLoaderFamily(drive->Family())) {
        flags_.ignoreVersion = true;
        return true;
    }
    if (operations_->Upgrade().IsImageNewer(parsed_.outputFile)) {
        return true;
    }
    if (!ConfirmDowngrade()) {
        return false;
    }
    flags_.ignoreVersion = true;
    return true;
}

void CommandEngine::StartWorker()
{
    if (worker_.joinable()) {
        worker_.join();  // the previous command has already cleared busy
    }
    outcome_.store(CommandOutcome::Ran);
    // Busy is set before the thread exists so that a RunCommand arriving meanwhile is refused. It
    // is cleared again if the thread cannot be created.
    busy_.store(1);
    try {
        worker_ = std::thread([this] {
            lastResult_.store(Dispatch());
            // The page is enabled again only once it shows every line.
            output_.WaitUntilShown();
            busy_.store(0);
        });
    } catch (const std::system_error&) {
        busy_.store(0);
        WriteLine(kWorkerFailedText);
        WriteLine(OutputChannel::kBlankLine);
    }
}

void CommandEngine::WaitForCommand()
{
    // A thread cannot join itself, so a call from the worker returns without waiting.
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) {
        worker_.join();
    }
}

bool CommandEngine::Dispatch()
{
    if (operations_ == nullptr) {
        return false;
    }
    const CommandRow* row = FindCommandRow(parsed_.code);
    CommandGroup* group = row == nullptr ? nullptr : GroupOf(*row, *operations_);
    if (group == nullptr) {
        return false;
    }
    const TapeDevice* drive = CurrentDrive();
    // A refusal is looked up only when there is a drive; without one, the operation runs.
    const CommandRefusal* refusal = drive == nullptr ? nullptr : operations_->RefusalFor(*row, *drive);
    if (refusal != nullptr) {
        WriteRefusal(*row, *refusal, *group);
        return false;
    }
    return RunOperation(*row, *operations_, parsed_);
}

void CommandEngine::WriteRefusal(const CommandRow& row, const CommandRefusal& refusal, CommandGroup& group)
{
    if (refusal.afterOpening) {
        group.WriteOpening(row.code);
    }
    for (const char* line : refusal.lines) {
        WriteLine(line);
    }
}

bool CommandEngine::ShowCommandWarning(const char* text)
{
    // The whole text is searched, as it always was: a word anywhere in it asks.
    const TextBuffer command(text);
    // Only the first matching row in table order asks, so one text shows at most one dialog, even
    // when the word appears only inside an argument.
    for (const CommandRow& row : CommandRows()) {
        if (row.confirmation != nullptr && command.Find(row.word) >= 0) {
            return dialogs_.ConfirmWarning(row.confirmation);
        }
    }
    return true;
}

bool CommandEngine::ConfirmDowngrade() { return dialogs_.ConfirmWarning(kDowngradeQuestion); }

bool CommandEngine::SetOutputFile(const char* path)
{
    const std::size_t length = path == nullptr ? 0 : std::strlen(path);
    // Cleared before the length check, so a path that is too long leaves the field empty. A null
    // path gives an empty field and true.
    std::memset(parsed_.outputFile, 0, sizeof parsed_.outputFile);
    if (length > ParsedCommand::kMaxTextLength) {
        return false;
    }
    if (length > 0) {
        std::memcpy(parsed_.outputFile, path, length);
    }
    return true;
}

void CommandEngine::ToggleErrorReport()
{
    const bool wasSet = flags_.errorReport.load();
    flags_.errorReport.store(!wasSet);
    // Writes one of two fixed lines, chosen by the flag's state before the toggle.
    WriteLine(wasSet ? "SNEC" : "DNEC");
    WriteLine(OutputChannel::kBlankLine);
}

void CommandEngine::ToggleOemOverride()
{
    const bool wasSet = flags_.oemOverride.load();
    flags_.oemOverride.store(!wasSet);
    WriteLine(wasSet ? "DOFC" : "AOFC");
    WriteLine(OutputChannel::kBlankLine);
}

bool CommandEngine::HandleHotKey(int identifier, unsigned modifiers)
{
    // Only Ctrl on its own counts; any other modifiers, including none, leave the key to the
    // caller.
    if (modifiers != kModControl) {
        return false;
    }
    if (identifier == kHotKeyErrorReport) {
        ToggleErrorReport();
        return true;
    }
    if (identifier == kHotKeyOemOverride) {
        ToggleOemOverride();
        return true;
    }
    return false;
}

TapeDevice* CommandEngine::CurrentDrive() const
{
    return devices_.Get(sheet_ == nullptr ? 0 : sheet_->ActivePageIndex());
}

void CommandEngine::WriteCancelled()
{
    outcome_.store(CommandOutcome::Cancelled);
    WriteLine(kCancelledText);
    WriteLine(OutputChannel::kBlankLine);
}

void CommandEngine::NotifyFirmwareSuccess()
{
    TapeDevice* drive = CurrentDrive();
    // Reached through the output channel's firmware-success callback; the sheet is told only when
    // both a drive and a sheet exist.
    if (drive != nullptr && sheet_ != nullptr) {
        sheet_->OnFirmwareSuccess(*drive);
    }
}
