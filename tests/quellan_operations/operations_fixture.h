// Runs diagnostic commands end to end against emulated drives: the device set
// is parsed from text, every unit is wrapped so the test sees each operation
// code sent, and the engine's lines, progress steps and firmware notices are
// recorded. The clock is virtual with a fixed time of day, so transcripts
// compare whole and long waits cost nothing.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>
#include <algorithm>
#include <functional>

#include "app/CommandEngine.h"
#include "app/OutputControls.h"
#include "devices/DeviceList.h"
#include "devices/TapeDevice.h"
#include "emulator/device.h"
#include "platform/hosts.h"
#include "platform/virtual_clock.h"
#include "startup/DiagnosticsApplication.h"
#include "support/platform/case_scratch.h"
#include "support/platform/emulated_units.h"
#include "support/quellan/operator_fakes.h"

namespace operations_test {

// Operation codes the suites look for among the commands a drive was sent.
constexpr std::uint8_t kOpRewind = 0x01;
constexpr std::uint8_t kOpRead = 0x08;
constexpr std::uint8_t kOpWrite = 0x0A;
constexpr std::uint8_t kOpWriteFilemarks = 0x10;
constexpr std::uint8_t kOpModeSelect = 0x15;
constexpr std::uint8_t kOpModeSense = 0x1A;
constexpr std::uint8_t kOpLoad = 0x1B;
constexpr std::uint8_t kOpReadPosition = 0x34;
constexpr std::uint8_t kOpReadBuffer = 0x3C;
constexpr std::uint8_t kOpLogSelect = 0x4C;

using Lines = std::vector<std::string>;

constexpr std::time_t kWallTime = 1700000000;
inline const char* const kTimestamp = "Tue Nov 14 22:13:20 2023";

// Virtual time for sleeps and waits; the time of day stays where it is.
class FixedDayClock final : public platform::Clock {
public:
    std::uint64_t nowMs() override { return inner_.nowMs(); }
    std::time_t wallTime() override { return kWallTime; }
    void sleepMs(std::uint64_t ms) override { inner_.sleepMs(ms); }
    bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::uint64_t timeoutMs,
                 const std::function<bool()>& ready) override
    {
        return inner_.waitFor(lock, cv, timeoutMs, ready);
    }
    std::uint64_t sleptMs() const { return inner_.sleptMs(); }

private:
    platform::VirtualClock inner_;
};

// The operation codes every unit was sent, in order.
class CommandLog {
public:
    void Add(std::uint8_t opcode)
    {
        std::lock_guard lock(mutex_);
        opcodes_.push_back(opcode);
    }
    std::vector<std::uint8_t> Take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(opcodes_, {});
    }
    // The data of the read after `reads` more good ones comes back with one byte changed.
    void CorruptReadAfter(int reads) { readsBeforeCorruption_ = reads; }
    bool CorruptsThisRead()
    {
        std::lock_guard lock(mutex_);
        return readsBeforeCorruption_ >= 0 && readsBeforeCorruption_-- == 0;
    }

private:
    std::mutex mutex_;
    std::vector<std::uint8_t> opcodes_;
    int readsBeforeCorruption_ = -1;
};

// Sends each request on to the emulated device and notes its operation code.
class RecordingUnit final : public fake::ForwardingUnit {
public:
    RecordingUnit(std::shared_ptr<platform::Unit> device, CommandLog& log)
        : ForwardingUnit(std::move(device)), log_(log)
    {
    }
    platform::ScsiResult execute(const platform::ScsiRequest& request) override
    {
        if (!request.cdb.empty()) {
            log_.Add(request.cdb[0]);
        }
        platform::ScsiResult result = inner().execute(request);
        constexpr std::uint8_t kOpRead = 0x08;
        constexpr std::size_t kChangedByte = 1000;
        if (!request.cdb.empty() && request.cdb[0] == kOpRead && request.data.size() > kChangedByte &&
            log_.CorruptsThisRead()) {
            request.data[kChangedByte] ^= 0xFF;
        }
        return result;
    }

private:
    CommandLog& log_;
};

// One SCSI port with the given unit body, as a device-set file would say it.
inline std::string SingleUnit(const std::string& personality, const std::string& extra = "")
{
    return fake::singleUnitSet(personality, extra);
}

class OperationsTest : public testing::Test {
protected:
    OperationsTest()
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~OperationsTest() override
    {
        application_.reset();
        platform::resetHostsForTesting();
    }

    // Builds the devices of the set text and starts the application on them.
    void Start(const std::string& setText, int platformCode = 2)
    {
        std::string error;
        auto set = fake::emulatedSet(setText, "test.devices", &error, [this](std::shared_ptr<emu::Device> device) {
            return std::make_shared<RecordingUnit>(std::move(device), log_);
        });
        ASSERT_TRUE(set) << error;
        devices_ = std::move(set->devices);
        platform::setHostsForTesting({set->host});
        application_ = std::make_unique<DiagnosticsApplication>(dialogs_, beeper_);
        ASSERT_EQ(application_->Start(platformCode, messages_), StartupResult::DevicesFound);
        Engine().SetSheet(&sheet_);
        Engine().SetOutputWindows(&list_, &writeBar_, &readBar_);
        log_.Take();
    }

    // Forgets the started devices so that a table of cases can start afresh.
    void TearDownApplication()
    {
        application_.reset();
        devices_.clear();
        platform::resetHostsForTesting();
    }

    // Runs one command to its end; the lines it wrote.
    Lines Run(const std::string& command)
    {
        list_.lines.clear();
        log_.Take();
        Engine().RunCommand(command.c_str());
        Engine().WaitForCommand();
        return list_.lines;
    }

    CommandEngine& Engine() { return *application_->Engine(); }
    TapeDevice& Drive(int index = 0) { return *application_->Devices()->Get(index); }
    emu::Device& Emulated(int index = 0) { return *devices_.at(std::size_t(index)); }
    // Operation codes sent by the last Run.
    std::vector<std::uint8_t> Sent() { return log_.Take(); }

    // The header every operation opens with, for the drive at index.
    Lines Header(int index = 0)
    {
        TextBuffer connection;
        TextBuffer identity;
        TextBuffer serial;
        Drive(index).Describe(application_->PlatformCode(), connection, identity, serial);
        Lines lines = {kTimestamp, connection.CStr(), identity.CStr()};
        if (!serial.IsEmpty()) {
            lines.emplace_back(serial.CStr());
        }
        lines.emplace_back(" ");
        return lines;
    }
    // The header followed by the body.
    Lines WithHeader(const Lines& body, int index = 0) { return WithHeaderLines(Header(index), body); }
    static Lines WithHeaderLines(Lines header, const Lines& body)
    {
        header.insert(header.end(), body.begin(), body.end());
        return header;
    }

    FixedDayClock clock_;
    platform::ScopedClock installed_{clock_};
    FakeDialogs dialogs_;
    FakeBeeper beeper_;
    FakeMessages messages_;
    FakeList list_;
    FakeBar writeBar_;
    FakeBar readBar_;
    FakeSheet sheet_;
    CommandLog log_;
    std::vector<std::shared_ptr<emu::Device>> devices_;
    std::unique_ptr<DiagnosticsApplication> application_;
};

// A temporary folder for dump and image files, removed afterwards.
class ScratchFolder {
public:
    ScratchFolder()
    {
        path_ = fake::caseScratchPath("quellan-operations-");
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path_); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace operations_test
