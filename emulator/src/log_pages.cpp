// Log pages: counters that reading and writing move, LOG SELECT resets or
// sets, and the supported-pages directory.
#include "device_state.h"

#include <cmath>

namespace emu {
namespace {

const LogPage* findPage(const Personality& p, std::uint8_t code)
{
    for (const auto& page : p.logPages)
        if (page.code == code)
            return &page;
    return nullptr;
}

// Writes value into length bytes, most significant first. Only the last eight bytes can carry
// bits: a 12-byte field gets four zero bytes in front, and a 1-byte field keeps only the low byte
// of the value.
void appendBigEndian(std::vector<std::uint8_t>& d, std::uint64_t value, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        d.push_back(i + 8 >= length ? std::uint8_t(value >> (8 * (length - 1 - i))) : 0);
}

}  // namespace

// Every Counter parameter of the model starts at 0 with its own rates. Configured values and rates
// then override these, and may also add counters the model lacks. A configured rate on page 02h
// counts only writes, one on 03h only reads, and one on any other page counts both.
LogCounters::LogCounters(const Personality& personality, const DeviceConfig& config) : personality_(personality)
{
    for (const auto& page : personality.logPages)
        for (const auto& param : page.parameters)
            if (param.kind == LogValue::Counter)
                counters_[key(page.code, param.code)] = {0, 0, param.perMbWritten, param.perMbRead};
    for (const auto& c : config.counters)
        counters_[key(c.page, c.code)].value = std::uint64_t(c.value);
    for (const auto& r : config.errorRates) {
        auto& counter = counters_[key(r.page, r.code)];
        counter.perMbWritten = r.page == 0x03 ? 0 : r.value;
        counter.perMbRead = r.page == 0x02 ? 0 : r.value;
    }
}

std::uint64_t LogCounters::value(std::uint8_t page, std::uint16_t code) const
{
    auto it = counters_.find(key(page, code));
    return it == counters_.end() ? 0 : it->second.value;
}

// The rates stay; only the counts and the fractions carried between transfers go back to zero.
void LogCounters::resetAll()
{
    for (auto& [k, c] : counters_) {
        c.value = 0;
        c.fraction = 0;
    }
}

// Rates are events per MiB, and the fractional part carries over between calls. At 0.5 per MiB, a
// first 1 MiB write leaves the value unchanged with fraction 0.5, and a second 1 MiB write adds 1.
// A byte counter with rate 1048576 adds exactly the byte count.
void LogCounters::recordTransfer(bool write, std::uint64_t bytes)
{
    double megabytes = double(bytes) / 1048576.0;
    for (auto& [k, c] : counters_) {
        double rate = write ? c.perMbWritten : c.perMbRead;
        if (rate <= 0)
            continue;
        c.fraction += rate * megabytes;
        double whole = std::floor(c.fraction);
        c.value += std::uint64_t(whole);
        c.fraction -= whole;
    }
}

std::optional<std::vector<std::uint8_t>> LogCounters::sense(std::uint8_t code, std::uint16_t pointer,
                                                            const std::string& serial) const
{
    // The header is the page code, a reserved byte and a two-byte page length, which is filled in
    // once the parameters are known.
    std::vector<std::uint8_t> d = {code, 0, 0, 0};
    // Page 00h lists itself and then each page code of the model, in the model's order.
    if (code == 0x00) {
        d.push_back(0x00);
        for (const auto& page : personality_.logPages)
            d.push_back(page.code);
    } else {
        const LogPage* page = findPage(personality_, code);
        if (!page)
            return std::nullopt;
        for (const auto& param : page->parameters) {
            // Parameters whose code is below the parameter pointer are left out of the reply.
            if (param.code < pointer)
                continue;
            d.push_back(std::uint8_t(param.code >> 8));
            d.push_back(std::uint8_t(param.code));
            d.push_back(param.kind == LogValue::Serial ? 0x01 : 0x00);  // ASCII or binary
            d.push_back(param.length);
            // The serial is cut, or padded with spaces, to the parameter's length.
            if (param.kind == LogValue::Serial) {
                for (std::size_t i = 0; i < param.length; ++i)
                    d.push_back(i < serial.size() ? std::uint8_t(serial[i]) : ' ');
            } else {
                appendBigEndian(d, value(code, param.code), param.length);
            }
        }
    }
    // The page length excludes the 4-byte header.
    std::size_t length = d.size() - 4;
    d[2] = std::uint8_t(length >> 8);
    d[3] = std::uint8_t(length);
    return d;
}

// Parameters are written as they are read, so a refused parameter leaves those before it holding
// their new values. Only counters the device keeps can be set, each with at most 8 big-endian
// value bytes.
std::optional<SenseCode> LogCounters::select(std::span<const std::uint8_t> data)
{
    if (data.size() < 4)
        return sense::kParameterListLength;
    std::uint8_t code = data[0] & 0x3F;
    const LogPage* page = findPage(personality_, code);
    if (!page)
        return sense::kInvalidFieldInParameters;
    std::size_t at = 4;
    while (at < data.size()) {
        // Both the 4-byte parameter header and the value length it names must fit in what is left
        // of the list.
        if (data.size() - at < 4 || data.size() - at < 4u + data[at + 3])
            return sense::kParameterListLength;
        std::uint16_t param = std::uint16_t((data[at] << 8) | data[at + 1]);
        std::size_t length = data[at + 3];
        auto it = counters_.find(key(code, param));
        if (it == counters_.end() || length > 8)
            return sense::kInvalidFieldInParameters;
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < length; ++i)
            v = (v << 8) | data[at + 4 + i];
        it->second.value = v;
        at += 4 + length;
    }
    return std::nullopt;
}

void handleLogSense(DeviceState& s, Command& c)
{
    if (c.byte(1) & 0x01) {  // saving parameters is not offered
        c.checkCondition(sense::kInvalidFieldInCdb);
        return;
    }
    // The page code is the low six bits of byte 2. Bytes 5-6 hold the parameter pointer and bytes
    // 7-8 the allocation length.
    auto data = s.logs.sense(c.byte(2) & 0x3F, c.bytes16(5), s.serial);
    if (!data) {
        c.checkCondition(sense::kInvalidFieldInCdb);
        return;
    }
    c.sendData(*data, c.bytes16(7));
}

void handleLogSelect(DeviceState& s, Command& c)
{
    // Byte 1 bit 1 asks for every counter to be reset. That request takes no parameter list, so a
    // non-zero length is refused.
    bool resetCounters = c.byte(1) & 0x02;
    std::uint16_t length = c.bytes16(7);
    if (resetCounters) {
        if (length != 0) {
            c.checkCondition(sense::kInvalidFieldInCdb);
            return;
        }
        s.logs.resetAll();
        return;
    }
    auto data = c.receiveData(length);
    if (!data) {
        c.checkCondition(sense::kParameterListLength);
        return;
    }
    // A zero-length parameter list is accepted and changes nothing.
    if (length == 0)
        return;
    if (auto refused = s.logs.select(*data))
        c.checkCondition(*refused);
}

}  // namespace emu
