// Which inquiry data the diagnostics accept, and the family and flags they give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drive/Identification.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Standard inquiry data of 64 bytes with the fields padded with spaces.
Bytes InquiryData(std::uint8_t type, const std::string& vendor, const std::string& product,
                  const std::string& revision, const std::string& extra = "")
{
    // Type in byte 0, vendor in bytes 8 to 15, product in 16 to 31, revision in 32 to 35; extra
    // text from byte 36 is copied unpadded, and the rest stays zero.
    Bytes data(64, 0);
    data[0] = type;
    // Writes text into a fixed-width field, padding it with spaces and dropping anything past the
    // width.
    auto put = [&](std::size_t at, const std::string& text, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) {
            data[at + i] = i < text.size() ? std::uint8_t(text[i]) : std::uint8_t(' ');
        }
    };
    put(8, vendor, 8);
    put(16, product, 16);
    put(32, revision, 4);
    for (std::size_t i = 0; i < extra.size(); ++i) {
        data[36 + i] = std::uint8_t(extra[i]);
    }
    return data;
}

// Rejected rows leave family and the flags at their defaults, since only supported cases read
// them.
struct IdentifyCase {
    const char* name;
    std::string vendor, product, revision;
    bool supported;
    DriveFamily family;
    bool isScsi, canRetension, hasCompression;
};

// Matching ignores case (belmark, dat72). The DAT rule takes revisions starting with 7 as Dds3, 8
// or 9 as Dds4 and A as Dat72, and rejects B. In the table, HLK5000N revision 3.00 has no
// compression, 4.10 has compression and 5.00 is rejected; products must match exactly, TANDBERG's
// leading space included, and an empty revision is rejected.
const IdentifyCase kIdentifyCases[] = {
    // Rule 1: DAT drives by product, generation by the revision's first character.
    {"Dds3ByQdk52", "BELMARK", "QDK52 DDS3 DAT", "7130", true, DriveFamily::Dds3, true, false, true},
    {"Dds4Revision8", "BELMARK", "QDK53", "8000", true, DriveFamily::Dds4, true, false, true},
    {"Dds4Revision9", "IBM", "DDS GEN5", "9028", true, DriveFamily::Dds4, true, false, true},
    {"Dat72", "BELMARK", "DAT72 QDK73", "A060", true, DriveFamily::Dat72, true, false, true},
    {"DatLowerCaseProduct", "belmark", "dat72", "a060", true, DriveFamily::Dat72, true, false, true},
    {"DatRevisionBRejected", "BELMARK", "QDK53 DDS4 DAT", "B100", false},
    // A DAT product text wins over later rules even when they would match.
    {"DatRuleEndsTheSearch", "ORVANDEL", "ULTRIUM 2 DAT", "B100", false},
    // Rule 2.
    {"Lto2", "ORVANDEL", "ULTRIUM 2-SCSI", "1380", true, DriveFamily::Lto2, true, true, true},
    {"Lto2NeedsTheMaker", "BELMARK", "ULTRIUM 2-SCSI", "1380", false},
    // Rule 3.
    {"Lto1", "BELMARK", "ULTRIUM 31857", "1250", true, DriveFamily::Lto1, true, true, true},
    {"Lto1NeedsTheModel", "BELMARK", "ULTRIUM 31858", "1250", false},
    // Rule 4.
    {"Lto2Loader", "ORVANDEL", "LTO2 RMV4700", "0051", true, DriveFamily::Lto2Loader, true, false, false},
    {"Lto2LoaderWithoutModel", "ORVANDEL", "LTO2 AUTOLOADER", "0051", true, DriveFamily::Lto2Loader, true, false,
     false},
    {"Lto2LoaderModelFirstRejected", "ORVANDEL", "RMV4700 LTO2", "0051", false},
    // Rule 5.
    {"LtoLoaderVd573", "BELMARK", "LTO VD573", "0051", true, DriveFamily::LtoLoader, true, false, false},
    {"LtoLoaderRmv2300", "LOMBARD", "LTO RMV2300", "0051", true, DriveFamily::LtoLoader, true, false, false},
    {"LoaderModelWithoutLto", "BELMARK", "VD573", "0051", false},
    // Rule 6.
    {"Travan40", "BELMARK", "HLK7702A", "3B12", true, DriveFamily::Travan40, false, true, false},
    {"Travan40ByName", "LOMBARD", "TRAVAN40", "1000", true, DriveFamily::Travan40, false, true, false},
    {"Travan40Hlk6702a", "BELMARK", "HLK6702A", "1000", true, DriveFamily::Travan40, false, true, false},
    // Rule 7: the table.
    {"TableSScsi", "KELDER", "PLK5000-S", "1.00", true, DriveFamily::Travan8G, true, true, false},
    {"TableShortPatternMatchesFirstCharacter", "KELDER", "PLK5000-A", "2.99", true, DriveFamily::Travan8G, false,
     true, false},
    {"TableHlk5000nRevision3", "BELMARK", "HLK5000N", "3.00", true, DriveFamily::Travan8G, true, true, false},
    {"TableHlk5000nRevision4", "BELMARK", "HLK5000N", "4.10", true, DriveFamily::Travan8G, true, true, true},
    {"TableHlk5000nRevision5Rejected", "BELMARK", "HLK5000N", "5.00", false},
    {"TableHlk5000a", "BELMARK", "HLK5000A", "5.00", true, DriveFamily::Travan8G, false, true, false},
    {"TableHlk30000n", "BELMARK", "HLK30000N", "7.02", true, DriveFamily::Travan20G, true, true, true},
    {"TableHlk30000a", "BELMARK", "HLK30000A", "8.00", true, DriveFamily::Travan20G, false, true, false},
    {"TableTandbergLeadingSpace", "TANDBERG", " JW5 PRO 3/5", "4.00", true, DriveFamily::Travan8G, true, true, true},
    {"TableTandbergWithoutSpaceRejected", "TANDBERG", "JW5 PRO 3/5", "4.00", false},
    {"TableIdentityMustBeExact", "BELMARK", "HLK5000NX", "4.10", false},
    {"TableEmptyRevisionRejected", "BELMARK", "HLK5000N", "", false},
    {"OtherMakersDrive", "QUANTUM", "DLT8000", "V105", false},
};

class IdentifyTest : public testing::TestWithParam<IdentifyCase> {};

TEST_P(IdentifyTest, GivesFamilyAndFlagsOrRejects)
{
    const IdentifyCase& c = GetParam();
    // Type 0x01 is a sequential-access device, so only the vendor, product and revision rules
    // decide.
    const Bytes data = InquiryData(0x01, c.vendor, c.product, c.revision);
    FamilyTraits traits;
    // ASSERT, because rejected cases end right after with only the family checked.
    ASSERT_EQ(Identify(data.data(), data.size(), &traits), c.supported);
    if (!c.supported) {
        // A rejected inquiry must leave family at None.
        EXPECT_EQ(traits.family, DriveFamily::None);
        return;
    }
    EXPECT_EQ(traits.family, c.family);
    EXPECT_EQ(traits.isScsi, c.isScsi);
    EXPECT_EQ(traits.canRetension, c.canRetension);
    EXPECT_EQ(traits.hasCompression, c.hasCompression);
}

INSTANTIATE_TEST_SUITE_P(Rules, IdentifyTest, testing::ValuesIn(kIdentifyCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(IdentificationTableTest, LongPatternRowIsShadowedByTheShortRowBeforeIt)
{
    // "2.12" matches the "2" row first, with the same result.
    const Bytes data = InquiryData(0x01, "KELDER", "PLK5000-A", "2.12");
    FamilyTraits traits;
    ASSERT_TRUE(Identify(data.data(), data.size(), &traits));
    EXPECT_EQ(traits.family, DriveFamily::Travan8G);
    EXPECT_FALSE(traits.isScsi);
    // Pins the table size and the fourth row's "2.12" pattern, which comes after the "2" row that
    // matches first.
    EXPECT_EQ(IdentificationTable.size(), 13u);
    EXPECT_STREQ(IdentificationTable[3].revisionPattern, "2.12");
}

// tapeOnly and withChangers are the expected results with medium changers refused and allowed.
struct AcceptanceCase {
    const char* name;
    std::uint8_t type;
    std::string vendor, product, extra;
    bool tapeOnly, withChangers;
};

// Type 0x08 is a medium changer, accepted here only when changers are allowed; changers with DAT,
// GEN5 or MARTEN text are refused, even DAT placed after the revision at byte 36. 0x21 keeps type
// 1 but sets qualifier bits and is refused, as is type 0. The maker may also stand at the start of
// the product field.
const AcceptanceCase kAcceptanceCases[] = {
    {"TapeOfTheMaker", 0x01, "BELMARK", "HLK5000N", "", true, true},
    {"EarlierBrand", 0x01, "LOMBARD", "ANYTHING", "", true, true},
    {"IbmDdsWithFiveSpaces", 0x01, "IBM", "DDS GEN5", "", true, true},
    {"MakerInLowerCase", 0x01, "orvandel", "ultrium 2", "", true, true},
    {"MakerInTheProductField", 0x01, "OEM", "ORVANDEL LTO", "", true, true},
    {"OtherMaker", 0x01, "QUANTUM", "DLT8000", "", false, false},
    {"IbmWithoutDds", 0x01, "IBM", "ULTRIUM", "", false, false},
    {"ChangerOnlyWhenAllowed", 0x08, "BELMARK", "LTO VD573", "", false, true},
    {"DatAutoloaderRejected", 0x08, "BELMARK", "DAT AUTOLOADER", "", false, false},
    {"Gen5ChangerRejected", 0x08, "IBM", "DDS GEN5 LOADER", "", false, false},
    {"MartenChangerRejected", 0x08, "ORVANDEL", "MARTEN", "", false, false},
    {"DatTextPastTheRevisionCounts", 0x08, "ORVANDEL", "LTO2 RMV4700", "DAT", false, false},
    {"DiskRejected", 0x00, "BELMARK", "HLK5000N", "", false, false},
    {"TypeWithQualifierBitsRejected", 0x21, "BELMARK", "HLK5000N", "", false, false},
};

class AcceptanceTest : public testing::TestWithParam<AcceptanceCase> {};

TEST_P(AcceptanceTest, AcceptsTheMakersTapeDrivesAndLoaders)
{
    const AcceptanceCase& c = GetParam();
    // The revision is fixed at "0001", and extra lands at byte 36.
    const Bytes data = InquiryData(c.type, c.vendor, c.product, "0001", c.extra);
    // The third argument allows medium changers.
    EXPECT_EQ(IsSupportedInquiry(data.data(), data.size(), false), c.tapeOnly);
    EXPECT_EQ(IsSupportedInquiry(data.data(), data.size(), true), c.withChangers);
}

INSTANTIATE_TEST_SUITE_P(Inquiries, AcceptanceTest, testing::ValuesIn(kAcceptanceCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
