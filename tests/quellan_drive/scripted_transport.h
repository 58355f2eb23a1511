// A transport that records every request and answers from a script: each
// request succeeds unless a rule for its operation code says otherwise.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "support/platform/fake_host.h"
#include "transport/ScsiTransport.h"

// Records each SCSI command sent through the three Execute methods as a Request and answers it
// from rules keyed by the first CDB byte. All three paths copy the CDB into a Request and pass it
// to Handle, which appends it to requests before looking up the rule. A rule with failures left
// uses one up and returns a check-condition outcome carrying its sense bytes. Otherwise, a data-in
// request whose rule has a fill callback gets its buffer written, and the outcome is good. Answer
// and Fail set up rules before the code under test runs, and CountOf counts the recorded requests
// afterwards.
class ScriptedTransport : public ScsiTransport {
public:
    enum class Direction { None, In, Out };

    struct Request {
        std::vector<std::uint8_t> cdb;
        Direction direction = Direction::None;
        // Requested transfer length; stays 0 for no-data requests.
        std::int32_t length = 0;
        // Bytes copied from the caller's buffer for data-out requests, so tests can inspect them
        // after the call has returned.
        std::vector<std::uint8_t> dataOut;
    };

    struct Rule {
        int failures = 0;                    // the next this many requests fail
        std::vector<std::uint8_t> sense;     // kept on failure
        // Called only for data-in requests that are not failing, after the buffer has been zeroed,
        // so any bytes it leaves alone read as zero.
        std::function<void(const std::vector<std::uint8_t>& cdb, std::uint8_t* buffer, std::int32_t length)> fill;
    };

    // Rules by operation code.
    std::map<std::uint8_t, Rule> rules;
    std::vector<Request> requests;

    ScsiOutcome ExecuteNoData(const ScsiTarget&, const std::uint8_t* cdb, int cdbLength) override
    {
        return Handle({{cdb, cdb + cdbLength}, Direction::None, 0, {}}, nullptr);
    }
    ScsiOutcome ExecuteDataIn(const ScsiTarget&, const std::uint8_t* cdb, int cdbLength, std::uint8_t* buffer,
                              std::int32_t length) override
    {
        // Zeroing first means a request with no fill rule, or with a fill shorter than length,
        // hands back zeros rather than what the caller's buffer held before.
        std::memset(buffer, 0, std::size_t(length));
        return Handle({{cdb, cdb + cdbLength}, Direction::In, length, {}}, buffer);
    }
    ScsiOutcome ExecuteDataOut(const ScsiTarget&, const std::uint8_t* cdb, int cdbLength, const std::uint8_t* buffer,
                               std::int32_t length) override
    {
        return Handle({{cdb, cdb + cdbLength}, Direction::Out, length, {buffer, buffer + length}}, nullptr);
    }

    // Answers data-in requests of an operation code with fixed bytes.
    void Answer(std::uint8_t opcode, std::vector<std::uint8_t> bytes)
    {
        rules[opcode].fill = [bytes](const std::vector<std::uint8_t>&, std::uint8_t* buffer, std::int32_t length) {
            // Copies at most length bytes: with 4 bytes answered and length 2, only the first 2
            // are copied; with length 8, bytes 4 to 7 stay zero from ExecuteDataIn.
            std::memcpy(buffer, bytes.data(), std::min<std::size_t>(bytes.size(), std::size_t(length)));
        };
    }
    // Overwrites any failure count left from an earlier call instead of adding to it, and keeps an
    // existing fill, so the request after the last failure is answered by that fill.
    void Fail(std::uint8_t opcode, int times, std::vector<std::uint8_t> sense = {0x70, 0, 0x02})
    {
        rules[opcode].failures = times;
        rules[opcode].sense = std::move(sense);
    }
    int CountOf(std::uint8_t opcode) const
    {
        // Reads cdb[0] of every recorded request, so each request must carry at least one CDB
        // byte.
        return int(std::count_if(requests.begin(), requests.end(),
                                 [opcode](const Request& r) { return r.cdb[0] == opcode; }));
    }

private:
    ScsiOutcome Handle(Request request, std::uint8_t* buffer)
    {
        // Recorded before the rule is consulted, so failed requests are counted by CountOf too.
        requests.push_back(request);
        auto rule = rules.find(request.cdb[0]);
        if (rule != rules.end() && rule->second.failures > 0) {
            // With Fail(op, 2), the first two requests of op fail and the third succeeds.
            --rule->second.failures;
            return ScsiOutcome::Failed(ScsiOutcome::kStatusCheckCondition, rule->second.sense.data(),
                                       int(rule->second.sense.size()));
        }
        // buffer is null for no-data and data-out requests, so a fill rule only ever runs for
        // data-in.
        if (rule != rules.end() && rule->second.fill && buffer != nullptr) {
            rule->second.fill(request.cdb, buffer, request.length);
        }
        return ScsiOutcome::Good();
    }
};

// Fixed-format sense with byte 2, ASC, ASCQ and (for LTO drives) bytes 16 and 17.
inline std::vector<std::uint8_t> SenseBytes(std::uint8_t byte2, std::uint8_t asc, std::uint8_t ascq,
                                            std::uint8_t byte16 = 0, std::uint8_t byte17 = 0)
{
    return fake::sense(byte2, asc, ascq, byte16, byte17);
}
