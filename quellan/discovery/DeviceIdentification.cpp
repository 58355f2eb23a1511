/*
 * Shared steps of the discovery walks. InquiryText extracts the text part of inquiry data, and
 * IdentifyCandidate fills an existing record's family, capabilities and identity from it.
 * UnsupportedReason explains a rejection. CompleteIdentification runs the follow-up drive reads on
 * an identified record.
 */
#include "discovery/DeviceIdentification.h"
#include "family/FamilyTraits.h"

#include <algorithm>
#include <cstring>

#include "devices/TapeDevice.h"
#include "drive/DriveCommandSet.h"
#include "drive/Identification.h"

namespace discovery {

void InquiryText(const std::uint8_t* inquiry, std::size_t length, char (&text)[kInquiryLength])
{
    // Zeroing first keeps the text terminated and leaves it empty when the data holds no text.
    std::memset(text, 0, sizeof text);
    constexpr std::size_t kTextStart = 8;
    if (length > kTextStart) {
        // At most 63 bytes are copied, leaving the final zero. For example, 64 bytes of data give
        // 56 text bytes starting at byte 8.
        std::memcpy(text, inquiry + kTextStart, std::min(length - kTextStart, sizeof text - 1));
    }
}

bool IdentifyCandidate(TapeDevice& record, const std::uint8_t* inquiry, std::size_t length)
{
    FamilyTraits traits;
    // The record is touched only after identification succeeds.
    if (!Identify(inquiry, length, &traits)) {
        return false;
    }
    record.SetFamily(traits.family);
    record.SetCapabilities(traits.isScsi, traits.canRetension, traits.hasCompression);
    char text[kInquiryLength];
    InquiryText(inquiry, length, text);
    record.SetIdentity(text);
    return true;
}

const char* UnsupportedReason(const std::uint8_t* inquiry, std::size_t length)
{
    constexpr std::uint8_t kTapeType = 0x01;
    constexpr std::uint8_t kChangerType = 0x08;
    // The low five bits of byte 0 are the SCSI peripheral device type; only tape (1) and changer
    // (8) pass. A length of 0 is rejected before byte 0 is read.
    if (length == 0 || ((inquiry[0] & 0x1F) != kTapeType && (inquiry[0] & 0x1F) != kChangerType)) {
        return "not a tape drive or loader";
    }
    // Any of the top three bits set is reported as no device at the address, and only once the
    // type has passed.
    if ((inquiry[0] & 0xE0) != 0) {
        return "no device present at this address";
    }
    if (!IsSupportedInquiry(inquiry, length, true)) {
        return "a maker or model these diagnostics do not serve";
    }
    FamilyTraits traits;
    if (!Identify(inquiry, length, &traits)) {
        return "a model or firmware generation these diagnostics do not serve";
    }
    return nullptr;
}

void CompleteIdentification(DriveCommandSet& commandSet, TapeDevice& record)
{
    commandSet.ReadSerialNumber(record);
    commandSet.ReadRevisionDetails(record);
    // The extended identity is read only when the command set reports that the record has one.
    if (commandSet.HasExtendedIdentity(record)) {
        commandSet.ReadExtendedIdentity(record);
    }
    // Loader options, which the header ties to the scanner flag, are read only for loader
    // families.
    if (IsLoaderFamily(record.Family())) {
        commandSet.ReadLoaderOptions(record);
    }
}

}  // namespace discovery
