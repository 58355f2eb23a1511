// An emulated unit whose answers come from the fuzz input. It wraps a real
// emulated device, so a command the script leaves alone gets a sound answer,
// and for each command reads one step from the script:
//   0  the device's answer as it is
//   1  the device's answer with its data replaced: length byte, then bytes
//   2  CHECK CONDITION with the sense that follows: length byte, then bytes
//   3  another status: the next byte is the status
//   4  the request never reaches the device (transport error)
//   5  the device's answer with a residual: the next byte, times 16
// Once the script runs out, the device answers every command itself.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "emulator/device.h"
#include "platform/host.h"
#include "support/platform/emulated_units.h"

namespace fuzz {

class AnswerScript {
public:
    AnswerScript(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return next_ >= size_; }
    std::uint8_t Byte() { return next_ < size_ ? data_[next_++] : 0; }
    // Up to count bytes (fewer at the end of the script).
    std::vector<std::uint8_t> Bytes(std::size_t count)
    {
        count = std::min(count, size_ - std::min(size_, next_));
        std::vector<std::uint8_t> out(data_ + next_, data_ + next_ + count);
        next_ += count;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t next_ = 0;
};

class ScriptedUnit final : public fake::ForwardingUnit {
public:
    ScriptedUnit(std::shared_ptr<emu::Device> device, AnswerScript& script)
        : ForwardingUnit(std::move(device)), script_(script)
    {
    }

    platform::ScsiResult execute(const platform::ScsiRequest& request) override
    {
        if (++commands_ > kMaxCommands)
            return Unreachable();
        if (script_.Empty())
            return inner().execute(request);
        switch (script_.Byte() % 6) {
        case 1: {
            platform::ScsiResult result = inner().execute(request);
            std::vector<std::uint8_t> bytes = script_.Bytes(script_.Byte());
            if (request.direction == platform::DataDirection::In) {
                const std::size_t n = std::min(bytes.size(), request.data.size());
                std::fill(request.data.begin(), request.data.end(), 0);
                std::copy_n(bytes.begin(), n, request.data.begin());
                result.residual = std::uint32_t(request.data.size() - n);
            }
            return result;
        }
        case 2: {
            platform::ScsiResult result;
            result.status = 0x02;
            result.sense = script_.Bytes(script_.Byte() % 65);
            result.residual = std::uint32_t(request.data.size());
            return result;
        }
        case 3: {
            platform::ScsiResult result;
            result.status = script_.Byte();
            result.residual = std::uint32_t(request.data.size());
            return result;
        }
        case 4:
            return Unreachable();
        case 5: {
            platform::ScsiResult result = inner().execute(request);
            result.residual = std::min<std::uint32_t>(std::uint32_t(request.data.size()), 16u * script_.Byte());
            return result;
        }
        default: return inner().execute(request);
        }
    }

private:
    // Loops that retry on an answer end by themselves; this bounds the rest.
    static constexpr int kMaxCommands = 2000;

    static platform::ScsiResult Unreachable()
    {
        platform::ScsiResult result;
        result.transportError = true;
        result.hostStatus = platform::kHostSelectionTimeout;
        return result;
    }

    AnswerScript& script_;
    int commands_ = 0;
};

// The personalities a script can choose with its first byte.
inline const char* const kPersonalities[] = {
    "lto1", "lto2", "ltoloader", "lto2loader", "dds3", "dds4", "dat72", "travan8g", "travan8g-atapi",
    "travan20g", "travan40", "dat-autoloader", "other-maker", "hp-ultrium", "exabyte-mammoth", "ait2",
};

// A host of one unit (on an SCSI or, for the ATAPI model, an ATAPI port) of
// the personality chosen by `choice`, answering from the script.
inline std::shared_ptr<platform::Host> ScriptedHostFor(std::uint8_t choice, AnswerScript& script)
{
    const std::string personality = kPersonalities[choice % std::size(kPersonalities)];
    const bool loader = personality.find("loader") != std::string::npos;
    const bool atapi = personality.find("atapi") != std::string::npos;
    const std::string text = std::string("[port 0]\ndriver = ") + (atapi ? "atapi" : "aic78xx") +
                             (atapi ? "\nbus-type = atapi" : "") + "\n\n[unit 0:0:2:0]\npersonality = " + personality + "\nclaimed = " +
                             (loader ? "Changer0" : "Tape0") + "\n";
    std::string error;
    auto set = fake::emulatedSet(text, "fuzz.devices", &error, [&script](std::shared_ptr<emu::Device> device) {
        return std::make_shared<ScriptedUnit>(std::move(device), script);
    });
    if (!set)
        __builtin_trap();
    return set->host;
}

}  // namespace fuzz
