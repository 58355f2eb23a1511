// Runs diagnostic commands end to end against emulated drives: the device set
// is parsed from text, every unit is wrapped so the test sees each operation
// code sent, and the engine's lines, progress steps and firmware notices are
// recorded. The clock is virtual with a fixed time of day, so transcripts
// compare whole and long waits cost nothing.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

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
#include "startup/DiagnosticsApplication.h"
#include "app/OutputControls.h"
#include "devices/DeviceList.h"
#include "devices/TapeDevice.h"
#include "emulator/device.h"
#include "emulator/device_set_file.h"
#include "platform/hosts.h"
#include "platform/virtual_clock.h"

namespace operations_test {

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

class RecordingUnit final : public platform::Unit {
public:
    RecordingUnit(std::shared_ptr<emu::Device> device, CommandLog& log) : device_(std::move(device)), log_(log) {}
    std::vector<std::uint8_t> bootInquiry() const override { return device_->bootInquiry(); }
    platform::ScsiResult execute(const platform::ScsiRequest& request) override
    {
        if (!request.cdb.empty()) {
            log_.Add(request.cdb[0]);
        }
        platform::ScsiResult result = device_->execute(request);
        constexpr std::uint8_t kOpRead = 0x08;
        constexpr std::size_t kChangedByte = 1000;
        if (!request.cdb.empty() && request.cdb[0] == kOpRead && request.data.size() > kChangedByte &&
            log_.CorruptsThisRead()) {
            request.data[kChangedByte] ^= 0xFF;
        }
        return result;
    }

private:
    std::shared_ptr<emu::Device> device_;
    CommandLog& log_;
};

class RecordingHost final : public platform::Host {
public:
    RecordingHost(std::vector<platform::PortInfo> ports, std::vector<platform::UnitEntry> units)
        : ports_(std::move(ports)), units_(std::move(units))
    {
    }
    std::vector<platform::PortInfo> ports() const override { return ports_; }
    std::vector<platform::UnitEntry> units() const override { return units_; }

private:
    std::vector<platform::PortInfo> ports_;
    std::vector<platform::UnitEntry> units_;
};

class RecordedList final : public LogListControl {
public:
    int AddLine(const char* text) override
    {
        lines.emplace_back(text);
        return int(lines.size()) - 1;
    }
    void SetHorizontalExtent(int) override {}
    void SelectLine(int) override {}
    void Repaint() override {}
    int LineCount() const override { return int(lines.size()); }
    TextBuffer LineAt(int index) const override
    {
        return index >= 0 && index < LineCount() ? TextBuffer(lines[std::size_t(index)].c_str()) : TextBuffer();
    }
    Lines lines;
};

class CountedBar final : public ProgressControl {
public:
    void Enable() override {}
    void Advance(int delta) override { steps += delta; }
    void Repaint() override {}
    int steps = 0;
};

class RecordedSheet final : public DeviceSheet {
public:
    int ActivePageIndex() const override { return active; }
    void OnFirmwareSuccess(TapeDevice&) override { ++firmwareNotices; }
    int active = 0;
    int firmwareNotices = 0;
};

class AgreeingDialogs final : public OperatorDialogs {
public:
    bool ConfirmWarning(const char* text) override
    {
        questions.emplace_back(text);
        return answer;
    }
    bool answer = true;
    Lines questions;
};

class SilentBeeper final : public Beeper {
public:
    void Beep(unsigned, unsigned) override {}
};

class SilentMessages final : public StartupMessages {
public:
    void ShowMessage(const char*) override {}
};

// One SCSI port with the given unit body, as a device-set file would say it.
inline std::string SingleUnit(const std::string& personality, const std::string& extra = "")
{
    const bool loader = personality.find("loader") != std::string::npos;
    return "[port 0]\ndriver = aic78xx\n\n[unit 0:0:2:0]\npersonality = " + personality + "\nclaimed = " +
           (loader ? "Changer0" : "Tape0") + "\n" + extra;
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
        auto description = emu::parseDeviceSet(setText, "test.devices", &error);
        ASSERT_TRUE(description) << error;
        std::vector<platform::UnitEntry> units;
        for (auto& unit : description->units) {
            auto device = std::make_shared<emu::Device>(unit.config);
            devices_.push_back(device);
            platform::UnitEntry entry;
            entry.address = unit.address;
            entry.unit = std::make_shared<RecordingUnit>(device, log_);
            entry.claimed = unit.claimed;
            entry.deviceName = unit.deviceName;
            entry.hasScsiAddress = unit.hasScsiAddress;
            entry.inUse = unit.inUse;
            units.push_back(std::move(entry));
        }
        platform::setHostsForTesting({std::make_shared<RecordingHost>(description->ports, std::move(units))});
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
    AgreeingDialogs dialogs_;
    SilentBeeper beeper_;
    SilentMessages messages_;
    RecordedList list_;
    CountedBar writeBar_;
    CountedBar readBar_;
    RecordedSheet sheet_;
    CommandLog log_;
    std::vector<std::shared_ptr<emu::Device>> devices_;
    std::unique_ptr<DiagnosticsApplication> application_;
};

// A temporary folder for dump and image files, removed afterwards.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string name = "quellan-operations-" + std::to_string(::getpid()) + "-" +
                           testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path_); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace operations_test
