// The identification readers of the command set: the record's identity,
// detailed firmware revision, serial number, extended identity and the
// loader's bar-code scanner flag.
#include <algorithm>
#include <cstring>

#include "devices/TapeDevice.h"
#include "drive/DriveCommandSet.h"
#include "family/FamilyTraits.h"
#include "util/TextBuffer.h"

namespace {

constexpr int kIdentityAttempts = 5;
constexpr int kRevisionAttempts = 5;
constexpr int kLoaderAttempts = 5;
constexpr int kSerialLogAttempts = 3;
constexpr int kLongInquiry = 128;
constexpr int kShortInquiry = 64;
constexpr int kFirmwarePageLength = 64;
constexpr int kSerialPageLength = 64;
constexpr int kSerialLogLength = 256;
constexpr int kExtendedPageLength = 255;
constexpr int kIdentityLength = 24;
constexpr std::uint8_t kFirmwarePage = 0xC0;
constexpr std::uint8_t kBuildPage = 0xC1;
constexpr std::uint8_t kSerialPage = 0x80;
constexpr std::uint8_t kExtendedIdentityPage = 0xDC;
constexpr std::uint8_t kSerialLogPage = 0x33;
constexpr std::uint8_t kExtendedIdentityMark = 0x17;
constexpr const char* kUnavailable = "Unavailable";

// Bytes [from, to) as text, copied byte by byte until a zero byte.
TextBuffer Bytes(const std::uint8_t* data, int from, int to)
{
    // Characters go into a zeroed 256-byte buffer, so the text ends at the first zero byte or at
    // to, whichever comes first; to minus from must stay below 256.
    char text[256] = {};
    for (int at = from; at < to && data[at] != 0; ++at) {
        text[at - from] = char(data[at]);
    }
    return TextBuffer(text);
}

}  // namespace

bool DriveCommandSet::InquiryAttempts(const TapeDevice& drive, std::uint8_t* buffer, int length, int attempts)
{
    // Each try zeroes the buffer first, so bytes from an earlier failed try are never taken for an
    // answer. After the last failure the buffer is left as that try wrote it.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        std::memset(buffer, 0, std::size_t(length));
        if (Inquiry(drive, buffer, length)) {
            return true;
        }
    }
    return false;
}

bool DriveCommandSet::InquiryPageAttempts(const TapeDevice& drive, std::uint8_t page, std::uint8_t* buffer,
                                          int length, int attempts)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        std::memset(buffer, 0, std::size_t(length));
        if (InquiryPage(drive, page, buffer, length)) {
            return true;
        }
    }
    // The buffer is zeroed after the last failure too, so a caller that reads the page anyway gets
    // empty texts.
    std::memset(buffer, 0, std::size_t(length));
    return false;
}

void DriveCommandSet::ReadIdentity(TapeDevice& drive)
{
    std::uint8_t inquiry[kLongInquiry];
    if (InquiryAttempts(drive, inquiry, sizeof inquiry, kIdentityAttempts)) {
        // Bytes 8 to 31 of the standard inquiry data, vendor then product identification, become
        // one text. When all five tries fail, the record keeps its earlier text.
        drive.SetIdentityText(Bytes(inquiry, 8, 8 + kIdentityLength).CStr());
    }
}

void DriveCommandSet::ReadRevisionDetails(TapeDevice& drive)
{
    ReadIdentity(drive);
    TextBuffer details;
    std::uint8_t page[kFirmwarePageLength];
    // The family trait decides where the revision text lives; the default case leaves details
    // empty, so the record keeps its revision.
    switch (FamilyTraitsOf(drive.Family()).revisionDetails) {
    case RevisionDetails::FirmwarePageAt17:
        if (InquiryPageAttempts(drive, kFirmwarePage, page, sizeof page, kRevisionAttempts)) {
            // Firmware page bytes 5 to 8, then bytes 17 to 20 (19 to 22 in the next case), are
            // joined with no separator.
            details = Bytes(page, 5, 9);
            details.AppendBuffer(Bytes(page, 17, 21));
        }
        break;
    case RevisionDetails::FirmwarePageAt19:
        if (InquiryPageAttempts(drive, kFirmwarePage, page, sizeof page, kRevisionAttempts)) {
            details = Bytes(page, 5, 9);
            details.AppendBuffer(Bytes(page, 19, 23));
        }
        break;
    case RevisionDetails::FirmwareAndBuildPages:
        if (InquiryPageAttempts(drive, kFirmwarePage, page, sizeof page, kRevisionAttempts)) {
            details = Bytes(page, 30, 48);
            details.TrimRight();
            // The result is ignored. When the build page fails, the buffer comes back zeroed, the
            // appended text is empty and TrimRight removes the added blank, leaving the firmware
            // text alone.
            InquiryPageAttempts(drive, kBuildPage, page, sizeof page, kRevisionAttempts);
            details.Append(" ");
            details.AppendBuffer(Bytes(page, 30, 48));
            details.TrimRight();
        }
        break;
    case RevisionDetails::LoaderInquiry: {
        std::uint8_t inquiry[kShortInquiry];
        if (InquiryAttempts(drive, inquiry, sizeof inquiry, kRevisionAttempts)) {
            // Three 4-byte inquiry fields, bytes 32, 36 and 40, are joined as "a, b-c".
            details = Bytes(inquiry, 32, 36);
            details.Append(", ");
            details.AppendBuffer(Bytes(inquiry, 36, 40));
            details.Append("-");
            details.AppendBuffer(Bytes(inquiry, 40, 44));
        }
        break;
    }
    default: break;
    }
    if (!details.IsEmpty()) {
        drive.SetRevision(details.CStr());
    }
}

void DriveCommandSet::ReadSerialNumber(TapeDevice& drive)
{
    // Starts as "Unavailable" and stays so when the family has neither serial source or every read
    // fails.
    TextBuffer serial(kUnavailable);
    const DriveFamilyTraits& traits = FamilyTraitsOf(drive.Family());
    if (traits.serialSource == SerialSource::LogPage) {
        std::uint8_t log[kSerialLogLength] = {};
        // A first LOG SENSE is sent and its outcome dropped; up to three more follow, each into a
        // zeroed buffer, and the first success supplies trimmed bytes 8 to 19.
        static_cast<void>(LogSense(drive, kSerialLogPage, log, sizeof log));
        for (int attempt = 0; attempt < kSerialLogAttempts; ++attempt) {
            std::memset(log, 0, sizeof log);
            if (LogSense(drive, kSerialLogPage, log, sizeof log)) {
                serial = Bytes(log, 8, 20);
                serial.Trim();
                break;
            }
        }
    } else if (traits.serialSource == SerialSource::InquiryPage) {
        std::uint8_t page[kSerialPageLength] = {};
        if (InquiryPage(drive, kSerialPage, page, sizeof page)) {
            // The field may be right-aligned (blanks first): the family's length
            // counts from its first character.
            const int length = page[3] == 0 ? kSerialPageLength - 4 : std::min<int>(page[3], kSerialPageLength - 4);
            TextBuffer field = Bytes(page, 4, 4 + length);
            field.Trim();
            serial = field.Left(traits.serialLength);
            serial.TrimRight();
        }
    }
    drive.SetSerial(serial.CStr());
}

bool DriveCommandSet::HasExtendedIdentity(const TapeDevice& drive)
{
    if (!FamilyTraitsOf(drive.Family()).hasExtendedIdentity) {
        return false;
    }
    std::uint8_t inquiry[kLongInquiry] = {};
    // One inquiry with no retries; byte 41 must equal the mark. Families without the trait never
    // send it.
    return Inquiry(drive, inquiry, sizeof inquiry) && inquiry[41] == kExtendedIdentityMark;
}

bool DriveCommandSet::ReadExtendedIdentity(TapeDevice& drive)
{
    std::uint8_t page[kExtendedPageLength] = {};
    if (!InquiryPage(drive, kExtendedIdentityPage, page, sizeof page)) {
        return false;
    }
    // Uses the same 24-byte span at offset 8 as the standard inquiry and overwrites the text
    // ReadIdentity set.
    drive.SetIdentityText(Bytes(page, 8, 8 + kIdentityLength).CStr());
    return true;
}

void DriveCommandSet::ReadLoaderOptions(TapeDevice& drive)
{
    // Cleared first, so a loader whose inquiry fails on all five tries reports no scanner; bit 0
    // of byte 55 decides otherwise.
    drive.SetHasBarcodeScanner(false);
    std::uint8_t inquiry[kShortInquiry];
    if (InquiryAttempts(drive, inquiry, sizeof inquiry, kLoaderAttempts)) {
        drive.SetHasBarcodeScanner((inquiry[55] & 0x01) != 0);
    }
}
