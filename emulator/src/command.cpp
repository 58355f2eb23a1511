/*
 * Carries one request through a device handler: the handler reads CDB fields, moves data with
 * sendData, appendData or receiveData, and sets status and sense with checkCondition or the
 * failure calls. The data helpers record in transferred_ how many bytes moved, and take turns that
 * count into the residual. The request is held by reference, so it must outlive the Command.
 */
#include "command.h"

#include <algorithm>
#include <cstring>

namespace emu {

void Command::sendData(std::span<const std::uint8_t> bytes, std::size_t allocation)
{
    // For example, 100 bytes offered, an allocation of 36 and a 255-byte buffer send 36; any
    // direction other than data-in sends nothing.
    std::size_t n = std::min({bytes.size(), allocation, request_.data.size()});
    if (request_.direction != platform::DataDirection::In)
        n = 0;
    if (n)
        std::memcpy(request_.data.data(), bytes.data(), n);
    // Replaces the count rather than adding to it; appendData continues from here.
    transferred_ = n;
}

void Command::appendData(std::span<const std::uint8_t> bytes)
{
    // A wrong direction or a full buffer drops the bytes without an error.
    if (request_.direction != platform::DataDirection::In || transferred_ >= request_.data.size())
        return;
    const std::size_t n = std::min(bytes.size(), request_.data.size() - transferred_);
    if (n)
        std::memcpy(request_.data.data() + transferred_, bytes.data(), n);
    transferred_ += n;
}

std::optional<std::span<const std::uint8_t>> Command::receiveData(std::size_t length)
{
    // A zero length succeeds in any direction and leaves the count unchanged.
    if (length == 0)
        return std::span<const std::uint8_t>{};
    if (request_.direction != platform::DataDirection::Out || request_.data.size() < length)
        return std::nullopt;
    // Only the announced length counts as transferred, even when the initiator's buffer is larger.
    transferred_ = length;
    return std::span<const std::uint8_t>(request_.data.data(), length);
}

void Command::checkCondition(const SenseCode& code, const SenseFlags& flags)
{
    // Fixed-format sense: byte 0 is 70h, byte 2 holds the key with the filemark (80h),
    // end-of-medium (40h) and incorrect-length (20h) bits, and bytes 12 and 13 hold ASC and ASCQ.
    std::vector<std::uint8_t> s(18, 0);
    s[0] = 0x70;
    s[2] = std::uint8_t((code.key & 0x0F) | (flags.filemark ? 0x80 : 0) | (flags.endOfMedium ? 0x40 : 0) |
                        (flags.incorrectLength ? 0x20 : 0));
    if (flags.information) {
        // Sets the valid bit and stores the information field big-endian in bytes 3 to 6; a
        // negative value is stored in two's complement.
        s[0] |= 0x80;
        auto v = std::uint32_t(*flags.information);
        s[3] = std::uint8_t(v >> 24);
        s[4] = std::uint8_t(v >> 16);
        s[5] = std::uint8_t(v >> 8);
        s[6] = std::uint8_t(v);
    }
    s[7] = 10;
    s[12] = code.asc;
    s[13] = code.ascq;
    result_.status = kStatusCheckCondition;
    result_.sense = std::move(s);
}

void Command::hostFailure(std::uint8_t hostStatus)
{
    result_.transportError = true;
    result_.hostStatus = hostStatus;
    // No data counts as moved, so take reports the whole buffer as residual.
    transferred_ = 0;
}

platform::ScsiResult Command::take()
{
    if (!result_.transportError)
        result_.residual = std::uint32_t(request_.data.size() - std::min(transferred_, request_.data.size()));
    else
        result_.residual = std::uint32_t(request_.data.size());
    // The result is moved out of the Command.
    return std::move(result_);
}

}  // namespace emu
