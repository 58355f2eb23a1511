// Hosts and units for tests, fuzz targets and benchmarks of the layers above
// the host interface: scripted units, a host of a fixed list of units, a unit
// that forwards to another, and the units of an emulated device set.
#pragma once

#include "platform/host.h"
#include "platform/win32.h"

#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace fake {

constexpr std::uint8_t kGood = 0x00;
constexpr std::uint8_t kCheckCondition = 0x02;
constexpr std::uint8_t kBusy = 0x08;

// Standard inquiry data: device type, then vendor (8), product (16), revision (4).
inline std::vector<std::uint8_t> inquiry(std::uint8_t type, const std::string& vendor, const std::string& product,
                                         const std::string& revision, size_t length = 56)
{
    std::vector<std::uint8_t> data(length, 0);
    data[0] = type;
    data[2] = 0x03;
    data[4] = std::uint8_t(length - 5);
    auto put = [&](size_t at, const std::string& text, size_t width) {
        for (size_t i = 0; i < width && at + i < length; ++i)
            data[at + i] = i < text.size() ? std::uint8_t(text[i]) : ' ';
    };
    put(8, vendor, 8);
    put(16, product, 16);
    put(32, revision, 4);
    return data;
}

// Fixed-format sense data with the given byte 2 (sense key and flags), ASC,
// ASCQ and the two vendor bytes LTO drives fill (16 and 17).
inline std::vector<std::uint8_t> sense(std::uint8_t keyByte, std::uint8_t asc = 0, std::uint8_t ascq = 0,
                                       std::uint8_t byte16 = 0, std::uint8_t byte17 = 0)
{
    std::vector<std::uint8_t> s(18, 0);
    s[0] = 0x70;
    s[2] = keyByte;
    s[7] = 10;
    s[12] = asc;
    s[13] = ascq;
    s[16] = byte16;
    s[17] = byte17;
    return s;
}

inline platform::ScsiResult checkCondition(std::uint8_t keyByte, std::uint8_t asc = 0, std::uint8_t ascq = 0)
{
    platform::ScsiResult r;
    r.status = kCheckCondition;
    r.sense = sense(keyByte, asc, ascq);
    return r;
}

// A unit that records every request and answers with a scripted result. Data-in
// requests get dataIn (cut to the allocation); data-out bytes are kept.
class Unit final : public platform::Unit {
public:
    explicit Unit(std::vector<std::uint8_t> inquiryData) : inquiry_(std::move(inquiryData)) {}

    std::vector<std::uint8_t> bootInquiry() const override { return inquiry_; }

    platform::ScsiResult execute(const platform::ScsiRequest& request) override
    {
        std::function<platform::ScsiResult(const platform::ScsiRequest&)> answer;
        {
            std::unique_lock lock(mutex_);
            cdbs.emplace_back(request.cdb.begin(), request.cdb.end());
            directions.push_back(request.direction);
            if (request.direction == platform::DataDirection::Out)
                dataOut.assign(request.data.begin(), request.data.end());
            released_.wait(lock, [&] { return !held_; });
            answer = next;
        }
        if (answer)
            return answer(request);
        platform::ScsiResult r;
        if (request.direction == platform::DataDirection::In) {
            size_t n = std::min(request.data.size(), dataIn.size());
            if (n > 0)
                std::memcpy(request.data.data(), dataIn.data(), n);
            r.residual = std::uint32_t(request.data.size() - n);
        }
        return r;
    }

    // Requests wait until release() while the unit is held.
    void hold()
    {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }
    size_t requestCount()
    {
        std::lock_guard lock(mutex_);
        return cdbs.size();
    }

    std::vector<std::uint8_t> dataIn;
    std::function<platform::ScsiResult(const platform::ScsiRequest&)> next;
    std::vector<std::vector<std::uint8_t>> cdbs;
    std::vector<platform::DataDirection> directions;
    std::vector<std::uint8_t> dataOut;

private:
    std::vector<std::uint8_t> inquiry_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
};

// A host of the ports and units it is given or told to add.
class Host final : public platform::Host {
public:
    Host() = default;
    Host(std::vector<platform::PortInfo> ports, std::vector<platform::UnitEntry> units)
        : ports_(std::move(ports)), units_(std::move(units))
    {
    }

    std::vector<platform::PortInfo> ports() const override { return ports_; }
    std::vector<platform::UnitEntry> units() const override { return units_; }

    platform::PortInfo& addPort(int number, std::string driver = "aic78xx")
    {
        platform::PortInfo p;
        p.number = number;
        p.driver = std::move(driver);
        ports_.push_back(p);
        return ports_.back();
    }

    std::shared_ptr<Unit> addUnit(platform::UnitAddress address, std::vector<std::uint8_t> inquiryData,
                                  std::string deviceName = {}, bool hasScsiAddress = true, bool inUse = false)
    {
        auto unit = std::make_shared<Unit>(std::move(inquiryData));
        platform::UnitEntry e;
        e.address = address;
        e.unit = unit;
        e.claimed = !deviceName.empty();
        e.deviceName = std::move(deviceName);
        e.hasScsiAddress = hasScsiAddress;
        e.inUse = inUse;
        units_.push_back(e);
        return unit;
    }

    // An entry as the caller wrote it, for what addUnit cannot say.
    void addEntry(platform::UnitEntry entry) { units_.push_back(std::move(entry)); }

private:
    std::vector<platform::PortInfo> ports_;
    std::vector<platform::UnitEntry> units_;
};

// Passes every request to the unit it wraps; a subclass looks at or changes
// what goes by.
class ForwardingUnit : public platform::Unit {
public:
    explicit ForwardingUnit(std::shared_ptr<platform::Unit> inner) : inner_(std::move(inner)) {}
    std::vector<std::uint8_t> bootInquiry() const override { return inner_->bootInquiry(); }
    platform::ScsiResult execute(const platform::ScsiRequest& request) override { return inner_->execute(request); }

protected:
    platform::Unit& inner() { return *inner_; }

private:
    std::shared_ptr<platform::Unit> inner_;
};

// One request to a unit, as a transport would send it.
inline platform::ScsiResult send(platform::Unit& unit, std::vector<std::uint8_t> cdb, platform::DataDirection direction,
                                 std::span<std::uint8_t> data = {}, std::uint32_t timeoutSeconds = 10)
{
    platform::ScsiRequest r;
    r.cdb = cdb;
    r.direction = direction;
    r.data = data;
    r.timeoutSeconds = timeoutSeconds;
    return unit.execute(r);
}

}  // namespace fake
