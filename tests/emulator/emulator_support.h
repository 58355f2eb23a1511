// Helpers for driving emulated devices in tests: a clock that moves only when
// told to, and one-line senders for the CDBs the programs use.
#pragma once

#include "emulator/device.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <vector>

namespace emu::test {

// Time moves only through sleepMs or advance, so code that waits on the clock returns at once and
// tests set elapsed time exactly; the atomic counter keeps reads and advances from different
// threads well-defined.
class ManualClock final : public platform::Clock {
public:
    std::uint64_t nowMs() override { return now_; }
    // Wall time is a fixed base plus whole seconds of the counter, for example now_ 1000 gives
    // base plus 1.
    std::time_t wallTime() override { return std::time_t(1700000000 + now_ / 1000); }
    void sleepMs(std::uint64_t ms) override { now_ += ms; }
    void advance(std::uint64_t ms) { now_ += ms; }

private:
    std::atomic<std::uint64_t> now_{1000};
};

// Installs a manual clock for the test's lifetime.
class ClockFixture : public ::testing::Test {
protected:
    // The clock is a member, so it lives as long as it is installed; the destructor body
    // uninstalls it before members are destroyed.
    ClockFixture() { platform::setClock(&clock); }
    ~ClockFixture() override { platform::setClock(nullptr); }
    ManualClock clock;
};

// The outcome of one command, with accessors that read fixed-format sense data.
struct Reply {
    platform::ScsiResult result;
    std::vector<std::uint8_t> data;  // data-in bytes actually transferred

    // Good means the transport delivered and the status byte is zero; sense data is not consulted.
    bool good() const { return !result.transportError && result.status == 0; }
    // Sense too short to hold byte 2 gives 0xFF as key, as asc and ascq do for bytes 12 and 13, so
    // a missing field prints as FF in senseText; flags then read 0.
    std::uint8_t senseKey() const { return result.sense.size() > 2 ? result.sense[2] & 0x0F : 0xFF; }
    std::uint8_t senseFlags() const { return result.sense.size() > 2 ? result.sense[2] & 0xF0 : 0; }
    std::uint8_t asc() const { return result.sense.size() > 12 ? result.sense[12] : 0xFF; }
    std::uint8_t ascq() const { return result.sense.size() > 13 ? result.sense[13] : 0xFF; }
    std::int32_t information() const
    {
        const auto& s = result.sense;
        // Bytes 3 to 6 as a big-endian signed value, for example 00 00 00 05 gives 5 and FF FF FF
        // FB gives -5.
        return std::int32_t((std::uint32_t(s[3]) << 24) | (s[4] << 16) | (s[5] << 8) | s[6]);
    }
    // "KK/AA/QQ", for readable failures.
    std::string senseText() const
    {
        char text[16];
        // Key 3, asc 0x0C and ascq 0 print as 03/0C/00; a reply without sense prints FF/FF/FF.
        std::snprintf(text, sizeof text, "%02X/%02X/%02X", senseKey(), asc(), ascq());
        return text;
    }
};

inline Reply dataIn(platform::Unit& unit, std::vector<std::uint8_t> cdb, std::size_t length)
{
    // A zeroed buffer of the allocation length goes to the device and is cut afterwards by the
    // residual, for example length 64 with residual 4 leaves 60 bytes; capping the residual at
    // length means a larger one gives an empty vector.
    std::vector<std::uint8_t> buffer(length, 0);
    platform::ScsiRequest r;
    r.cdb = cdb;
    r.direction = platform::DataDirection::In;
    r.data = buffer;
    Reply reply{unit.execute(r), {}};
    buffer.resize(length - std::min<std::size_t>(reply.result.residual, length));
    reply.data = std::move(buffer);
    return reply;
}

inline Reply dataOut(platform::Unit& unit, std::vector<std::uint8_t> cdb, std::vector<std::uint8_t> data)
{
    platform::ScsiRequest r;
    r.cdb = cdb;
    r.direction = platform::DataDirection::Out;
    // Data-out replies carry no data; only the result is kept.
    r.data = data;
    return {unit.execute(r), {}};
}

inline Reply noData(platform::Unit& unit, std::vector<std::uint8_t> cdb)
{
    platform::ScsiRequest r;
    r.cdb = cdb;
    // No direction or data buffer is set for these commands.
    return {unit.execute(r), {}};
}

inline std::unique_ptr<Device> makeDevice(const char* personality, DeviceConfig config = {})
{
    // Looks the personality up by name; an unknown name is reported as a test failure that names
    // it.
    config.personality = findPersonality(personality);
    EXPECT_NE(config.personality, nullptr) << personality;
    return std::make_unique<Device>(config);
}

// CDBs as the programs build them.
inline std::vector<std::uint8_t> testUnitReady() { return {0x00, 0, 0, 0, 0, 0}; }
inline std::vector<std::uint8_t> rewind() { return {0x01, 0, 0, 0, 0, 0}; }
// Byte 4 is 3 with retension and 1 without; unload sends 0.
inline std::vector<std::uint8_t> load(bool retension) { return {0x1B, 0, 0, 0, std::uint8_t(retension ? 3 : 1), 0}; }
inline std::vector<std::uint8_t> unload() { return {0x1B, 0, 0, 0, 0, 0}; }
inline std::vector<std::uint8_t> writeFilemarks(std::uint8_t n) { return {0x10, 0, 0, 0, n, 0}; }
inline std::vector<std::uint8_t> readPosition() { return {0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }
inline std::vector<std::uint8_t> inquiry(std::uint8_t n) { return {0x12, 0, 0, 0, n, 0}; }
inline std::vector<std::uint8_t> inquiryPage(std::uint8_t page, std::uint8_t n) { return {0x12, 1, page, 0, n, 0}; }
// Byte 1 sets the DBD bit, so no block descriptor comes back; the diagnostic flow builds its own
// CDB without it to read the block length.
inline std::vector<std::uint8_t> modeSense(std::uint8_t page, std::uint8_t n) { return {0x1A, 0x08, page, 0, n, 0}; }
inline std::vector<std::uint8_t> modeSelect(std::uint8_t listLength) { return {0x15, 0x10, 0, 0, listLength, 0}; }
inline std::vector<std::uint8_t> logSense(std::uint8_t page, std::uint16_t n)
{
    // The page byte ORs in 0x40, page control for cumulative values; the allocation length goes
    // big-endian into bytes 7 and 8, for example 4096 gives 0x10 0x00.
    return {0x4D, 0, std::uint8_t(0x40 | page), 0, 0, 0, 0, std::uint8_t(n >> 8), std::uint8_t(n), 0};
}
inline std::vector<std::uint8_t> logSelectReset() { return {0x4C, 0x02, 0x40, 0, 0, 0, 0, 0, 0, 0}; }
inline std::vector<std::uint8_t> transfer(std::uint8_t op, bool fixed, std::uint32_t count)
{
    // Bit 0 of byte 1 selects fixed blocks; the count fills bytes 2 to 4 big-endian, so only 24
    // bits are kept, for example 65536 gives 01 00 00.
    return {op, std::uint8_t(fixed ? 1 : 0), std::uint8_t(count >> 16), std::uint8_t(count >> 8), std::uint8_t(count), 0};
}
inline std::vector<std::uint8_t> writeBuffer(std::uint8_t mode, std::uint32_t address, std::uint32_t length)
{
    // The address takes 32 bits in bytes 2 to 5 and the length 24 bits in bytes 6 to 8; higher
    // length bits are dropped.
    return {0x3B, mode, std::uint8_t(address >> 24), std::uint8_t(address >> 16), std::uint8_t(address >> 8),
            std::uint8_t(address), std::uint8_t(length >> 16), std::uint8_t(length >> 8), std::uint8_t(length), 0};
}
inline std::vector<std::uint8_t> readBuffer(std::uint8_t mode, std::uint8_t id, std::uint32_t offset,
                                            std::uint32_t length)
{
    return {0x3C, mode, id, std::uint8_t(offset >> 16), std::uint8_t(offset >> 8), std::uint8_t(offset),
            std::uint8_t(length >> 16), std::uint8_t(length >> 8), std::uint8_t(length), 0};
}

// Value of a log parameter in LOG SENSE data (0 when absent).
inline std::uint64_t logParameter(const std::vector<std::uint8_t>& page, std::uint16_t code)
{
    // The page length in bytes 2 and 3 counts the bytes after the four-byte header; the walk ends
    // at that length or at the bytes actually returned, whichever comes first, and only while a
    // four-byte parameter header fits. Each parameter holds its code in bytes 0 and 1 and its
    // value length in byte 3, for example code 0x0006, length 2 and value 00 07 yield 7.
    std::size_t end = 4 + ((page[2] << 8) | page[3]);
    for (std::size_t at = 4; at + 4 <= std::min(end, page.size());) {
        std::uint16_t c = std::uint16_t((page[at] << 8) | page[at + 1]);
        std::size_t len = page[at + 3];
        if (c == code) {
            std::uint64_t v = 0;
            for (std::size_t i = 0; i < len; ++i)
                v = (v << 8) | page[at + 4 + i];
            return v;
        }
        // Steps over this parameter's header and value to the next one.
        at += 4 + len;
    }
    return 0;
}

// A firmware image the emulated device accepts: the tag anywhere in it.
inline std::vector<std::uint8_t> firmwareImage(const std::string& key, const std::string& revision, std::size_t size)
{
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i)
        image[i] = std::uint8_t(i * 7);
    // The tag, for example FWIMG/LTO2/1390/, is copied in at offset 64 over a filler of i*7 cut to
    // a byte, so size must be at least 64 plus the tag's length.
    std::string tag = "FWIMG/" + key + "/" + revision + "/";
    std::copy(tag.begin(), tag.end(), image.begin() + 64);
    return image;
}

// The files in a folder other than the write-back's own lock file (Windows keeps
// a hidden one beside the set): what a save may have left behind.
inline std::size_t filesOtherThanLocks(const std::filesystem::path& dir)
{
    // Counts every entry, folders included, whose extension is not .lock.
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() != ".lock")
            ++count;
    return count;
}

}  // namespace emu::test
