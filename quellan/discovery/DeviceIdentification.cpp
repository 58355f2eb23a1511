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
    std::memset(text, 0, sizeof text);
    constexpr std::size_t kTextStart = 8;
    if (length > kTextStart) {
        std::memcpy(text, inquiry + kTextStart, std::min(length - kTextStart, sizeof text - 1));
    }
}

bool IdentifyCandidate(TapeDevice& record, const std::uint8_t* inquiry, std::size_t length)
{
    FamilyTraits traits;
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

void CompleteIdentification(DriveCommandSet& commandSet, TapeDevice& record)
{
    commandSet.ReadSerialNumber(record);
    commandSet.ReadRevisionDetails(record);
    if (commandSet.HasExtendedIdentity(record)) {
        commandSet.ReadExtendedIdentity(record);
    }
    if (IsLoaderFamily(record.Family())) {
        commandSet.ReadLoaderOptions(record);
    }
}

}  // namespace discovery
