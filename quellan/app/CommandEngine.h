// Runs the operator's command strings: parses them, asks for confirmation
// where data or firmware is at risk, and runs the matching drive operation on
// the drive of the active page. set and get run on the calling thread; every
// other command runs on a worker thread while busy is set.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "app/CommandParser.h"
#include "app/OperationContext.h"
#include "app/OutputChannel.h"
#include "app/OutputControls.h"
#include "app/ParsedCommand.h"
#include "util/TextBuffer.h"

class CommandGroup;
class DeviceList;
class DriveOperations;
struct CommandRefusal;
struct CommandRow;
class TapeDevice;

// A system hot key the application registers for its user-interface thread.
struct OperatorHotKey {
    int identifier;
    unsigned modifiers;
    int virtualKey;
};

// How the last RunCommand ended, for front ends that report it (quellan-cli).
enum class CommandOutcome {
    None,       // no command yet
    Busy,       // refused: a command was running
    Invalid,    // the text did not parse
    Cancelled,  // the operator declined a warning or confirmation
    Ran,        // the operation ran or was started; LastResult() holds its result once done
};

class CommandEngine : public OperationContext {
public:
    static constexpr unsigned kModControl = 0x0002;
    static constexpr int kHotKeyErrorReport = 0x45;  // Ctrl+E
    static constexpr int kHotKeyOemOverride = 0x4F;  // Ctrl+O
    static constexpr int kHotKeyHelp = 0x70;         // F1: registered so it reaches no other program, not handled
    static const OperatorHotKey kHotKeys[3];

    static constexpr const char* kInvalidCommandText = "The current command appears invalid.";
    static constexpr const char* kCancelledText = "Command cancelled by user.";

    CommandEngine(DeviceList& devices, OperatorDialogs& dialogs, Beeper& beeper);
    // Waits for a command that is still running.
    ~CommandEngine() override;

    CommandEngine(const CommandEngine&) = delete;
    CommandEngine& operator=(const CommandEngine&) = delete;

    void SetDriveOperations(DriveOperations* operations) { operations_ = operations; }
    void SetSheet(DeviceSheet* sheet) { sheet_ = sheet; }
    // The flag a front end sets when the operator asks the running command to
    // stop (quellan-cli on a signal); null: commands are never asked to stop.
    void SetStopFlag(const std::atomic<bool>* flag) { stopFlag_ = flag; }
    // Where the front end documents the commands; when set, an invalid command
    // is followed by a line naming its invalid part and pointing there.
    void SetCommandHelp(const char* where) { commandHelp_ = where; }

    // Called on the user-interface thread; results are output lines only.
    void RunCommand(const char* text);
    bool ParseCommand(const char* text);
    bool Dispatch();
    bool ShowCommandWarning(const char* text);
    bool ConfirmDowngrade();
    // False, leaving the field empty, for a path longer than the field holds.
    bool SetOutputFile(const char* path);
    // Blocks until the worker of the last command has finished.
    void WaitForCommand();

    // The operator hot keys.
    void ToggleErrorReport();
    void ToggleOemOverride();
    // True when the hot key was one of the engine's.
    bool HandleHotKey(int identifier, unsigned modifiers);

    const ParsedCommand& Parsed() const override { return parsed_; }
    // The device of the active page (the first device without a sheet); null
    // when there is none.
    TapeDevice* CurrentDrive() const override;

    bool IsBusy() const { return busy_.load() != 0; }
    bool RetensionOnLoad() const override { return parsed_.retensionOnLoad; }
    bool IgnoreVersion() const override { return flags_.ignoreVersion.load(); }
    bool OemOverride() const override { return flags_.oemOverride.load(); }
    bool ErrorReport() const override { return flags_.errorReport.load(); }
    bool StopRequested() const override { return stopFlag_ != nullptr && stopFlag_->load(); }
    // The result of the last command's operation (set and get included).
    bool LastResult() const { return lastResult_.load(); }
    CommandOutcome LastOutcome() const { return outcome_.load(); }

    OutputChannel& Output() override { return output_; }
    void WriteLine(const char* text) { output_.WriteLine(text); }
    void SetOutputWindows(LogListControl* list, ProgressControl* writeBar, ProgressControl* readBar)
    {
        output_.SetOutputWindows(list, writeBar, readBar);
    }
    void PrintTimestamp() { output_.PrintTimestamp(); }
    void BeepBusy() { output_.BeepBusy(); }
    bool SaveLog(const char* fileName) const { return output_.SaveLog(fileName); }
    TextBuffer GetLogLine(int index) const { return output_.GetLogLine(index); }

private:
    bool PrecheckUpgrade();
    // What a drive the command does not serve is told instead of running it.
    void WriteRefusal(const CommandRow& row, const CommandRefusal& refusal, CommandGroup& group);
    void StartWorker();
    void WriteCancelled();
    void NotifyFirmwareSuccess();

    DeviceList& devices_;
    OperatorDialogs& dialogs_;
    DriveOperations* operations_ = nullptr;
    DeviceSheet* sheet_ = nullptr;
    const std::atomic<bool>* stopFlag_ = nullptr;
    const char* commandHelp_ = nullptr;
    OutputChannel output_;

    std::unique_ptr<CommandTokens> tokens_;
    ParsedCommand parsed_;
    PersistentFlags flags_;
    std::atomic<std::uint8_t> busy_{0};
    std::atomic<bool> lastResult_{false};
    std::atomic<CommandOutcome> outcome_{CommandOutcome::None};
    std::thread worker_;
};
