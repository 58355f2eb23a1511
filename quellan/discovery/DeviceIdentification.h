// What every discovery walk does with a candidate whose standard inquiry data
// it holds: identify it, fill the record's identity, serial and revision, and
// the loader's scanner flag.
#pragma once

#include <cstddef>
#include <cstdint>

class DriveCommandSet;
class TapeDevice;

namespace discovery {

constexpr int kInquiryLength = 64;

// The inquiry text from byte 8 up to the first zero or control byte.
void InquiryText(const std::uint8_t* inquiry, std::size_t length, char (&text)[kInquiryLength]);

// Family and flags from the inquiry data, then identity and revision from its
// text; false (record unchanged) for a device that is not supported.
bool IdentifyCandidate(TapeDevice& record, const std::uint8_t* inquiry, std::size_t length);

// Why a unit with this standard inquiry data is not a device the diagnostics
// serve, as a few words; nullptr when it is one.
const char* UnsupportedReason(const std::uint8_t* inquiry, std::size_t length);

// Serial number, detailed revision, extended identity and loader options.
void CompleteIdentification(DriveCommandSet& commandSet, TapeDevice& record);

}  // namespace discovery
