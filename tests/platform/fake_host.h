// A host with scripted units, for tests of the layers above the host interface.
#pragma once

#include "platform/host.h"
#include "platform/win32.h"

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace fake {

// SCSI status byte values carried in ScsiResult::status; checkCondition below pairs
// kCheckCondition with matching sense data.
constexpr std::uint8_t kGood = 0x00;
constexpr std::uint8_t kCheckCondition = 0x02;
constexpr std::uint8_t kBusy = 0x08;

// Standard inquiry data: device type, then vendor (8), product (16), revision (4).
inline std::vector<std::uint8_t> inquiry(std::uint8_t type, const std::string& vendor,
                                         const std::string& product, const std::string& revision,
                                         size_t length = 56)
{
    // The buffer is zero-filled to the requested length, so callers must pass at least 5 bytes for
    // indexes 0, 2 and 4 to exist. Byte 4 is the additional length, counting the bytes after it:
    // the default 56 gives 51.
    std::vector<std::uint8_t> data(length, 0);
    data[0] = type;
    data[2] = 0x03;
    data[4] = std::uint8_t(length - 5);
    // Copies text into a fixed-width field, padding with spaces and cutting longer text. It also
    // stops at the end of the buffer, so with length 20 the product field keeps only its first 4
    // characters; for example, put(8, "A", 8) writes 'A' followed by seven spaces.
    auto put = [&](size_t at, const std::string& text, size_t width) {
        for (size_t i = 0; i < width && at + i < length; ++i)
            data[at + i] = i < text.size() ? std::uint8_t(text[i]) : ' ';
    };
    // Vendor fills bytes 8..15, product 16..31 and revision 32..35, so all three fields fit in the
    // first 36 bytes.
    put(8, vendor, 8);
    put(16, product, 16);
    put(32, revision, 4);
    return data;
}

// Fixed-format sense data with the given byte 2 (sense key and flags), ASC and ASCQ.
inline std::vector<std::uint8_t> sense(std::uint8_t keyByte, std::uint8_t asc = 0, std::uint8_t ascq = 0)
{
    // An 18-byte fixed-format sense block with response code 0x70. Byte 7 holds the additional
    // sense length, 18 - 8 = 10, which covers ASC at byte 12 and ASCQ at byte 13.
    std::vector<std::uint8_t> s(18, 0);
    s[0] = 0x70;
    s[2] = keyByte;
    s[7] = 10;
    s[12] = asc;
    s[13] = ascq;
    return s;
}

// Gives a Unit::next script a ready failing answer: CHECK CONDITION status with sense built from
// the same key byte, ASC and ASCQ.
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
    // bootInquiry returns a copy of this data on every call, so callers cannot change it.
    explicit Unit(std::vector<std::uint8_t> inquiryData) : inquiry_(std::move(inquiryData)) {}

    std::vector<std::uint8_t> bootInquiry() const override { return inquiry_; }

    // Each request is recorded before the hold wait, so a test can see requestCount rise while
    // requests are still blocked. A data-out request replaces dataOut, so only the bytes of the
    // most recent write are kept.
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
            // The script is copied under the lock but called after it is released, so a script may
            // itself call hold, release or requestCount without deadlocking on the mutex.
            answer = next;
        }
        // A set script decides the whole result, and dataIn is then ignored.
        if (answer)
            return answer(request);
        platform::ScsiResult r;
        if (request.direction == platform::DataDirection::In) {
            // Copies as much of dataIn as fits and reports the shortfall as residual. For example,
            // a 96-byte buffer with 56 bytes of dataIn copies 56 and gives a residual of 40. Other
            // directions get a default result with no copying.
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
    // The flag is cleared under the lock and all waiters are then notified, so every held request
    // proceeds, not just one.
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }
    // Counts every recorded request, including those still blocked by hold.
    size_t requestCount()
    {
        std::lock_guard lock(mutex_);
        return cdbs.size();
    }

    // Set dataIn and next before requests run: execute reads dataIn outside the lock and copies
    // next under it.
    std::vector<std::uint8_t> dataIn;
    std::function<platform::ScsiResult(const platform::ScsiRequest&)> next;
    std::vector<std::vector<std::uint8_t>> cdbs;
    std::vector<platform::DataDirection> directions;
    std::vector<std::uint8_t> dataOut;

private:
    std::vector<std::uint8_t> inquiry_;
    std::mutex mutex_;
    std::condition_variable released_;
    // Guarded by mutex_. While it is true, execute blocks on released_.
    bool held_ = false;
};

class Host final : public platform::Host {
public:
    std::vector<platform::PortInfo> ports() const override { return ports_; }
    std::vector<platform::UnitEntry> units() const override { return units_; }

    // The returned reference points into ports_ and is only valid until the next addPort. Tests
    // use it straight away, for example to set initiatorIds.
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
        // claimed must be computed before deviceName is moved into the entry, because the move may
        // leave the argument empty. The result is that a unit counts as claimed exactly when it
        // has a device name.
        e.claimed = !deviceName.empty();
        e.deviceName = std::move(deviceName);
        e.hasScsiAddress = hasScsiAddress;
        e.inUse = inUse;
        units_.push_back(e);
        // The same Unit is shared by the entry and the caller, so a test can still script dataIn
        // or next after the host is installed.
        return unit;
    }

private:
    std::vector<platform::PortInfo> ports_;
    std::vector<platform::UnitEntry> units_;
};

}  // namespace fake
