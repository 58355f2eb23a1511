/*
 * Decides whether standard inquiry data belongs to a device the diagnostics serve, and which
 * family and capability flags a served drive gets. IsSupportedInquiry is the coarse filter on
 * device type and vendor words. Identify then cuts out the vendor, product and revision fields and
 * tries its rules in a fixed order, where the first match wins: DAT product words first, then the
 * named tape families, then the exact-identity table. Field text is upper-cased and right-trimmed
 * before any comparison, so every searched word is written in upper case.
 */
#include "drive/Identification.h"

#include <cstring>
#include <initializer_list>

#include "util/TextBuffer.h"

namespace {

// Peripheral device type codes are compared with the whole of inquiry byte 0.
constexpr std::uint8_t kSequentialAccess = 0x01;
constexpr std::uint8_t kMediumChanger = 0x08;
constexpr std::size_t kVendorOffset = 8;
constexpr std::size_t kProductOffset = 16;
constexpr std::size_t kRevisionOffset = 32;
constexpr std::size_t kRevisionEnd = 36;

constexpr FamilyTraits Traits(DriveFamily family, bool isScsi, bool canRetension, bool hasCompression)
{
    return {family, isScsi, canRetension, hasCompression};
}

// Bytes [from, to) of the inquiry data as text: ends at the first zero or
// control byte, trailing spaces removed, upper case.
TextBuffer Field(const std::uint8_t* data, std::size_t length, std::size_t from, std::size_t to)
{
    char text[TextBuffer::kCapacity] = {};
    // Copying stops at the field's end, at the data length, or at the buffer's maximum length,
    // whichever comes first. The zero-filled array terminates the text.
    for (std::size_t at = from; at < to && at < length && at - from < std::size_t(TextBuffer::kMaxLength); ++at) {
        text[at - from] = char(data[at]);
    }
    TextBuffer field(text);
    field.TrimRight();
    field.ToUpper();
    return field;
}

bool ContainsAny(const TextBuffer& text, std::initializer_list<const char*> words)
{
    for (const char* word : words) {
        if (text.Find(word) >= 0) {
            return true;
        }
    }
    return false;
}

// The DAT drive generations: the revision's first character names them.
bool IdentifyDat(const TextBuffer& revision, FamilyTraits* traits)
{
    DriveFamily family = DriveFamily::None;
    // Revision "8A01" gives Dds4. A revision starting with any other character returns false, and
    // Identify then tries none of its later rules.
    switch (revision.CharAt(0)) {
    case '7': family = DriveFamily::Dds3; break;
    case '8':
    case '9': family = DriveFamily::Dds4; break;
    case 'A': family = DriveFamily::Dat72; break;
    default: return false;
    }
    *traits = Traits(family, true, false, true);
    return true;
}

bool MatchesRow(const IdentificationRow& row, const TextBuffer& identity, const TextBuffer& revision)
{
    if (!identity.Equals(row.identity) || revision.CharAt(0) != row.revisionPattern[0]) {
        return false;
    }
    // Patterns of one or two characters match on the first character alone; longer patterns need
    // the whole revision to be equal. Pattern "2" matches both "2.00" and "2.12", while "2.12"
    // matches only "2.12".
    return std::strlen(row.revisionPattern) <= 2 || revision.Equals(row.revisionPattern);
}

}  // namespace

const std::array<IdentificationRow, 13> IdentificationTable = {{
    {"KELDER PLK5000-S", "1", Traits(DriveFamily::Travan8G, true, true, false)},
    {"KELDER PLK5000-A", "1", Traits(DriveFamily::Travan8G, false, true, false)},
    {"KELDER PLK5000-A", "2", Traits(DriveFamily::Travan8G, false, true, false)},
    {"KELDER PLK5000-A", "2.12", Traits(DriveFamily::Travan8G, false, true, false)},
    {"BELMARK HLK5000-A", "2", Traits(DriveFamily::Travan8G, false, true, false)},
    {"BELMARK HLK5000N", "3", Traits(DriveFamily::Travan8G, true, true, false)},
    {"BELMARK HLK5000N", "4", Traits(DriveFamily::Travan8G, true, true, true)},
    {"BELMARK HLK5000A", "5", Traits(DriveFamily::Travan8G, false, true, false)},
    {"BELMARK HLK30000N", "6", Traits(DriveFamily::Travan20G, true, true, false)},
    {"BELMARK HLK30000N", "7", Traits(DriveFamily::Travan20G, true, true, true)},
    {"BELMARK HLK30000A", "8", Traits(DriveFamily::Travan20G, false, true, false)},
    // The product field of these drives begins with a space.
    {"TANDBERG  JW5 PRO 3/5", "4", Traits(DriveFamily::Travan8G, true, true, true)},
    {"TANDBERG  JW30 PRO 30", "7", Traits(DriveFamily::Travan20G, true, true, true)},
}};

bool IsSupportedInquiry(const std::uint8_t* data, std::size_t length, bool allowChangers)
{
    if (data == nullptr || length == 0) {
        return false;
    }
    const bool changer = data[0] == kMediumChanger;
    if (data[0] != kSequentialAccess && !(allowChangers && changer)) {
        return false;
    }
    // The text runs from the vendor field to the end of the data, so a listed word can also match
    // in the product or revision.
    TextBuffer text = Field(data, length, kVendorOffset, length);
    if (!ContainsAny(text, {"BELMARK", "LOMBARD", "IBM     DDS", "ORVANDEL"})) {
        return false;
    }
    // DAT autoloaders are not served.
    return !(changer && ContainsAny(text, {"DAT", "DDS GEN5", "MARTEN"}));
}

bool Identify(const std::uint8_t* data, std::size_t length, FamilyTraits* traits)
{
    if (data == nullptr || traits == nullptr) {
        return false;
    }
    const TextBuffer vendor = Field(data, length, kVendorOffset, kProductOffset);
    const TextBuffer product = Field(data, length, kProductOffset, kRevisionOffset);
    const TextBuffer revision = Field(data, length, kRevisionOffset, kRevisionEnd);

    if (ContainsAny(product, {"DDS GEN5", "DAT", "MARTEN", "6159", "IBM6159", "QDK53", "6939", "IBM6939", "6154",
                              "QDK52"})) {
        return IdentifyDat(revision, traits);
    }
    if (vendor.Find("ORVANDEL") >= 0 && product.Find("ULTRIUM 2") >= 0) {
        *traits = Traits(DriveFamily::Lto2, true, true, true);
        return true;
    }
    if (vendor.Find("BELMARK") >= 0 && product.Find("ULTRIUM") >= 0 && product.Find("31857") >= 0) {
        *traits = Traits(DriveFamily::Lto1, true, true, true);
        return true;
    }
    // The != 0 test excludes only products that begin with RMV4700; a product containing it
    // further on still matches.
    if (vendor.Find("ORVANDEL") >= 0 && product.Find("LTO2") >= 0 && product.Find("RMV4700") != 0) {
        *traits = Traits(DriveFamily::Lto2Loader, true, false, false);
        return true;
    }
    if (product.Find("LTO") >= 0 && ContainsAny(product, {"VD573", "RMV2300"})) {
        *traits = Traits(DriveFamily::LtoLoader, true, false, false);
        return true;
    }
    if (ContainsAny(product, {"HLK6702A", "HLK7702A", "TRAVAN40"})) {
        *traits = Traits(DriveFamily::Travan40, false, true, false);
        return true;
    }
    // Vendor and product are joined with one space, so a product field that starts with a space
    // gives the two spaces spelled in the last table rows.
    TextBuffer identity = vendor;
    identity.Append(" ");
    identity.AppendBuffer(product);
    for (const IdentificationRow& row : IdentificationTable) {
        if (MatchesRow(row, identity, revision)) {
            *traits = row.traits;
            return true;
        }
    }
    return false;
}
