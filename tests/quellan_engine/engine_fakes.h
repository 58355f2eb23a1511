// Stand-ins for the operator's screen and for the drive operations, recording
// what the engine asks of them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/CommandEngine.h"
#include "app/DriveOperations.h"
#include "app/OperationGroups.h"
#include "app/OutputControls.h"
#include "devices/TapeDevice.h"
#include "support/quellan/operator_fakes.h"

// Every group of operations in one stand-in that records each call with the
// thread it ran on and whether busy was set.
class RecordingOperations : public DriveOperations,
                            public TapeTestCommands,
                            public RetrievalCommands,
                            public SettingsCommands,
                            public ManualCommands,
                            public UpgradeCommands {
public:
    explicit RecordingOperations(CommandEngine& engine) : engine_(engine) {}

    struct Call {
        std::string what;
        std::thread::id thread;
        bool busy;
    };

    TapeTestCommands& TapeTests() override { return *this; }
    RetrievalCommands& Retrieval() override { return *this; }
    SettingsCommands& Settings() override { return *this; }
    ManualCommands& Manual() override { return *this; }
    UpgradeCommands& Upgrade() override { return *this; }
    // Every drive is served unless tableRefusals is set: most of these tests
    // look at dispatch, confirmation and threads on any drive.
    const CommandRefusal* RefusalFor(const CommandRow& row, const TapeDevice& drive) const override
    {
        return tableRefusals ? DriveOperations::RefusalFor(row, drive) : nullptr;
    }

    void WriteOpening(CommandCode code) override { Record("WriteOpening(" + std::to_string(int(code)) + ")"); }
    bool RunReadWriteTest() override { return Record("RunReadWriteTest"); }
    bool RunCompressionTest() override { return Record("RunCompressionTest"); }
    bool UpgradeFirmware() override { return Record("UpgradeFirmware"); }
    bool ReadTrace() override { return Record("ReadTrace"); }
    bool ResidentSelfTest() override { return Record("ResidentSelfTest"); }
    bool ParkArmCommand(bool park) override { return Record("ParkArmCommand(" + std::to_string(park) + ")"); }
    bool SetSettings(int speed, int compressionMode, int loadMode) override
    {
        return Record("SetSettings(" + std::to_string(speed) + "," + std::to_string(compressionMode) + "," +
                      std::to_string(loadMode) + ")");
    }
    bool ShowSettings(bool speed, bool compressionMode, bool loadMode) override
    {
        return Record("ShowSettings(" + std::to_string(speed) + "," + std::to_string(compressionMode) + "," +
                      std::to_string(loadMode) + ")");
    }
    bool ReadEeprom() override { return Record("ReadEeprom"); }
    bool ReadCartridgeMemory() override { return Record("ReadCartridgeMemory"); }
    bool SetCompressionCommand(bool on) override { return Record("SetCompressionCommand(" + std::to_string(on) + ")"); }
    bool CompressionStatus() override { return Record("CompressionStatus"); }
    bool PrintLogPages() override { return Record("PrintLogPages"); }
    bool Retension() override { return Record("Retension"); }
    bool IsImageNewer(const char* path) override
    {
        Record("IsImageNewer(" + std::string(path) + ")");
        return imageNewer;
    }

    // Makes the next operation wait until Release().
    void Hold()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = true;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    // Waits until an operation has started (and is held, if Hold() was called).
    void AwaitStarted()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return started_; });
    }

    std::vector<Call> calls;
    std::vector<std::string> linesToWrite;  // written by every operation before it returns
    std::vector<OperationFigure> figuresToRecord;  // recorded, on the operation's thread, by every operation
    bool result = true;
    bool imageNewer = true;
    bool tableRefusals = false;

private:
    bool Record(const std::string& what)
    {
        calls.push_back({what, std::this_thread::get_id(), engine_.IsBusy()});
        std::unique_lock<std::mutex> lock(mutex_);
        started_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !held_; });
        lock.unlock();
        for (const std::string& line : linesToWrite) {
            engine_.WriteLine(line.c_str());
        }
        for (const OperationFigure& figure : figuresToRecord) {
            engine_.Output().RecordFigure(figure.name.c_str(), figure.value);
        }
        return result;
    }

    CommandEngine& engine_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool started_ = false;
};
