// The readers that fill a record's identity, revision, serial and loader flag.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "devices/TapeDevice.h"
#include "drive/DriveCommandSet.h"
#include "scripted_transport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A zero-filled buffer with each text copied at its offset without a terminator; map order means a
// later offset overwrites any overlapping earlier field.
Bytes WithText(std::size_t size, std::map<std::size_t, std::string> fields)
{
    Bytes data(size, 0);
    for (const auto& [at, text] : fields) {
        std::copy(text.begin(), text.end(), data.begin() + long(at));
    }
    return data;
}

// Answers standard inquiry and the vital product data pages by page code.
class PagedDrive : public ScriptedTransport {
public:
    PagedDrive()
    {
        // Bit 0 of byte 1 (EVPD) selects the page named in byte 2, otherwise the standard inquiry;
        // at most the allocation length is copied.
        rules[0x12].fill = [this](const Bytes& cdb, std::uint8_t* buffer, std::int32_t length) {
            // operator[] creates an empty entry for an unknown page, so nothing is copied for it.
            const Bytes& source = (cdb[1] & 1) ? pages[cdb[2]] : inquiry;
            std::copy_n(source.begin(), std::min<std::size_t>(source.size(), std::size_t(length)), buffer);
        };
        // Every log sense request gets serialLog, whatever page it names.
        rules[0x4D].fill = [this](const Bytes&, std::uint8_t* buffer, std::int32_t length) {
            std::copy_n(serialLog.begin(), std::min<std::size_t>(serialLog.size(), std::size_t(length)), buffer);
        };
    }
    // Three fields in one string: "BELMARK " at 8, "ULTRIUM 31857   " at 16 and "1250" at 32.
    Bytes inquiry = WithText(128, {{8, "BELMARK ULTRIUM 31857   1250"}});
    std::map<std::uint8_t, Bytes> pages;
    Bytes serialLog;
};

class ReaderTest : public testing::Test {
protected:
    ReaderTest()
    {
        commandSet.SetTransport(drive);
        // Placeholder values show whether a reader replaced or kept the record's revision and
        // identity.
        record.SetRevision("OLD!");
        record.SetIdentityText("OLD IDENTITY");
    }
    PagedDrive drive;
    DriveCommandSet commandSet;
    TapeDevice record;
};

struct RevisionCase {
    const char* name;
    DriveFamily family;
    std::map<std::uint8_t, Bytes> pages;
    Bytes inquiry;
    const char* revision;
};

// Dds3 joins bytes 5 to 8 with 17 to 20 ("7130" + "0211"); Dds4, Travan40 and Dat72 take 19 to 22
// instead, so "XX0412" at 17 yields "0412"; a zero byte ends a piece, so Dat72's "A0" stays two
// characters. LTO joins trimmed text from byte 30 of pages 0xC0 and 0xC1 with a space; the loader
// joins its inquiry revision with bytes 36 to 39 and 40 to 43 as "0051, 0102-0007".
const RevisionCase kRevisionCases[] = {
    {"Dds3TakesBytes17To20", DriveFamily::Dds3, {{0xC0, WithText(64, {{5, "7130"}, {17, "0211"}, {21, "XXXX"}})}}, {},
     "71300211"},
    {"Dds4TakesBytes19To22", DriveFamily::Dds4, {{0xC0, WithText(64, {{5, "9028"}, {17, "XX0412"}})}}, {}, "90280412"},
    {"Travan40LikeDds4", DriveFamily::Travan40, {{0xC0, WithText(64, {{5, "3B12"}, {19, "0305"}})}}, {}, "3B120305"},
    {"Dat72ZeroByteEndsAPiece", DriveFamily::Dat72, {{0xC0, WithText(64, {{5, "A0"}, {19, "0412"}})}}, {}, "A00412"},
    {"LtoJoinsBothPagesTrimmed", DriveFamily::Lto2,
     {{0xC0, WithText(64, {{30, "1380    "}})}, {0xC1, WithText(64, {{30, "3120-079  "}})}}, {}, "1380 3120-079"},
    {"LtoWithoutBuildPage", DriveFamily::Lto1, {{0xC0, WithText(64, {{30, "1250"}})}}, {}, "1250"},
    {"LoaderFromItsInquiry", DriveFamily::LtoLoader, {},
     WithText(128, {{8, "BELMARK LTO VD573       0051"}, {36, "0102"}, {40, "0007"}}), "0051, 0102-0007"},
    {"TravanNeedsNoRequest", DriveFamily::Travan20G, {{0xC0, WithText(64, {{5, "9999"}})}}, {}, "OLD!"},
    {"EmptyPageKeepsTheRevision", DriveFamily::Dds4, {{0xC0, Bytes(64, 0)}}, {}, "OLD!"},
};

class RevisionTest : public ReaderTest, public testing::WithParamInterface<RevisionCase> {};

TEST_P(RevisionTest, BuildsTheDetailedRevision)
{
    record.SetFamily(GetParam().family);
    drive.pages = GetParam().pages;
    // An empty inquiry keeps the fixture's default, so only the loader case replaces it.
    if (!GetParam().inquiry.empty()) {
        drive.inquiry = GetParam().inquiry;
    }
    commandSet.ReadRevisionDetails(record);
    // Travan20G and a page of zeros both leave the "OLD!" placeholder in place.
    EXPECT_STREQ(record.Revision().CStr(), GetParam().revision);
}

INSTANTIATE_TEST_SUITE_P(Families, RevisionTest, testing::ValuesIn(kRevisionCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ReaderTest, RevisionDetailsRefreshTheIdentityFirst)
{
    record.SetFamily(DriveFamily::Travan8G);
    commandSet.ReadRevisionDetails(record);
    // Vendor and product, the 24 characters from byte 8, replace the placeholder.
    EXPECT_STREQ(record.Identity().CStr(), "BELMARK ULTRIUM 31857   ");
}

TEST_F(ReaderTest, UnansweredFirmwarePageKeepsTheRevisionAfterFiveAttempts)
{
    record.SetFamily(DriveFamily::Dds4);
    // Six failures: all five identity inquiry attempts, so the identity text stays unchanged, then
    // one page failure before the page succeeds on its second attempt.
    drive.Fail(0x12, 6);  // the identity inquiry's five attempts and the page's first
    drive.pages[0xC0] = WithText(64, {{5, "9028"}});
    commandSet.ReadRevisionDetails(record);
    // Bytes 19 to 22 of the page are zero, so only "9028" remains.
    EXPECT_STREQ(record.Revision().CStr(), "9028");
    EXPECT_STREQ(record.Identity().CStr(), "OLD IDENTITY");

    drive.requests.clear();
    // Ten failures cover five identity attempts and all five page attempts, and the revision from
    // the previous read is kept.
    drive.Fail(0x12, 10);
    commandSet.ReadRevisionDetails(record);
    EXPECT_EQ(drive.CountOf(0x12), 10);
    EXPECT_STREQ(record.Revision().CStr(), "9028");
}

TEST_F(ReaderTest, LtoBuildPageFailingAddsNothing)
{
    record.SetFamily(DriveFamily::Lto2);
    drive.pages[0xC0] = WithText(64, {{30, "1380"}});
    // Identity inquiry and the firmware page pass, then the build page fails every attempt.
    struct FailBuildPage : PagedDrive {
        // Zero-fills the buffer and refuses only the 0xC1 page; every other request goes on to
        // PagedDrive.
        ScsiOutcome ExecuteDataIn(const ScsiTarget& d, const std::uint8_t* cdb, int n, std::uint8_t* b,
                                  std::int32_t l) override
        {
            if (cdb[0] == 0x12 && (cdb[1] & 1) && cdb[2] == 0xC1) {
                std::fill_n(b, l, 0);
                ++buildPageAttempts;
                return ScsiOutcome::NotDelivered();
            }
            return PagedDrive::ExecuteDataIn(d, cdb, n, b, l);
        }
        int buildPageAttempts = 0;
    } failing;
    // failing has its own page map, so the firmware page is copied in.
    failing.pages = drive.pages;
    DriveCommandSet set(failing);
    set.ReadRevisionDetails(record);
    EXPECT_STREQ(record.Revision().CStr(), "1380");
    // After five attempts at the build page, the revision is the firmware page alone.
    EXPECT_EQ(failing.buildPageAttempts, 5);
}

struct SerialCase {
    const char* name;
    DriveFamily family;
    Bytes page80;
    const char* serial;
};

// Serials are cut to 7 characters for DAT, 12 for LTO and 10 for loaders, after trimming spaces at
// both ends. Byte 3 is the page length: 0x24 = 36 covers 30 spaces plus "beaf11", and 6 stops
// "HU2B3CXXXX" after six characters. Travan8G reports "Unavailable".
const SerialCase kSerialCases[] = {
    {"DatCutToSeven", DriveFamily::Dds4, WithText(64, {{4, "DS41234567"}}), "DS41234"},
    {"LtoCutToTwelve", DriveFamily::Lto2, WithText(64, {{4, "HU2B3C4D5E6F7788"}}), "HU2B3C4D5E6F"},
    {"LoaderCutToTen", DriveFamily::Lto2Loader, WithText(64, {{4, "LL20012345XYZ"}}), "LL20012345"},
    {"TrimmedAtBothEnds", DriveFamily::Lto1, WithText(64, {{4, "  HU1A2B3C  "}}), "HU1A2B3C"},
    {"ShorterThanTheCut", DriveFamily::Dat72, WithText(64, {{4, "DT7"}}), "DT7"},
    // A right-aligned field (tgt pads on the left): the cut counts from the first character.
    {"RightAlignedLto", DriveFamily::Lto2, WithText(64, {{3, "\x24"}, {4, std::string(30, ' ') + "beaf11"}}),
     "beaf11"},
    {"RightAlignedDatStillCut", DriveFamily::Dds4,
     WithText(64, {{3, "\x24"}, {4, std::string(26, ' ') + "DS41234567"}}), "DS41234"},
    {"PageLengthEndsTheField", DriveFamily::Lto2, WithText(64, {{3, "\x06"}, {4, "HU2B3CXXXX"}}), "HU2B3C"},
    {"TravanHasNone", DriveFamily::Travan8G, WithText(64, {{4, "HT4A0012"}}), "Unavailable"},
};

class SerialTest : public ReaderTest, public testing::WithParamInterface<SerialCase> {};

TEST_P(SerialTest, ReadsTheUnitSerialNumberPage)
{
    record.SetFamily(GetParam().family);
    drive.pages[0x80] = GetParam().page80;
    // The page comes from PagedDrive's map entry 0x80.
    commandSet.ReadSerialNumber(record);
    EXPECT_STREQ(record.Serial().CStr(), GetParam().serial);
}

INSTANTIATE_TEST_SUITE_P(Families, SerialTest, testing::ValuesIn(kSerialCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ReaderTest, SerialIsUnavailableWhenThePageFails)
{
    record.SetFamily(DriveFamily::Dds4);
    record.SetSerial("previous");
    // One failure is enough: the page gets a single attempt, and the previous serial is replaced.
    drive.Fail(0x12, 1);
    commandSet.ReadSerialNumber(record);
    EXPECT_STREQ(record.Serial().CStr(), "Unavailable");
    EXPECT_EQ(drive.CountOf(0x12), 1);
}

TEST_F(ReaderTest, Travan40SerialComesFromLogPage33AfterAPrimingRead)
{
    record.SetFamily(DriveFamily::Travan40);
    // The text starts at byte 8; its leading space is trimmed and the result is cut to eleven
    // characters.
    drive.serialLog = WithText(256, {{8, " TA0412345678"}});
    // The priming read and two attempts fail and the third attempt succeeds, so four sends in all.
    drive.Fail(0x4D, 3);  // priming read and two attempts fail
    commandSet.ReadSerialNumber(record);
    EXPECT_STREQ(record.Serial().CStr(), "TA041234567");
    EXPECT_EQ(drive.CountOf(0x4D), 4);
    // Byte 2 is 0x73 = 0x40 | 0x33, and bytes 7 and 8 ask for 0x0100 = 256 bytes.
    EXPECT_EQ(drive.requests.back().cdb, (Bytes{0x4D, 0, 0x73, 0, 0, 0, 0, 0x01, 0x00, 0}));
}

TEST_F(ReaderTest, Travan40SerialUnavailableAfterThreeFailedAttempts)
{
    record.SetFamily(DriveFamily::Travan40);
    // The priming read and all three attempts fail, which is still four sends.
    drive.Fail(0x4D, 4);
    commandSet.ReadSerialNumber(record);
    EXPECT_STREQ(record.Serial().CStr(), "Unavailable");
    EXPECT_EQ(drive.CountOf(0x4D), 4);
}

TEST_F(ReaderTest, ExtendedIdentityIsMarkedByByte41)
{
    // 0x17 in byte 41 gives true for the first three families and false for Travan8G and both
    // loader families; 0x16 gives false.
    drive.inquiry[41] = 0x17;
    for (DriveFamily family : {DriveFamily::Travan40, DriveFamily::Dds4, DriveFamily::Lto2}) {
        record.SetFamily(family);
        EXPECT_TRUE(commandSet.HasExtendedIdentity(record));
    }
    for (DriveFamily family : {DriveFamily::Travan8G, DriveFamily::LtoLoader, DriveFamily::Lto2Loader}) {
        record.SetFamily(family);
        EXPECT_FALSE(commandSet.HasExtendedIdentity(record));
    }
    drive.inquiry[41] = 0x16;
    record.SetFamily(DriveFamily::Lto2);
    EXPECT_FALSE(commandSet.HasExtendedIdentity(record));
}

TEST_F(ReaderTest, ExtendedIdentityPageReplacesTheIdentity)
{
    // The identity is the 24 bytes from byte 8, so "EXTRA" past them is dropped.
    drive.pages[0xDC] = WithText(255, {{8, "ORVANDELULTRIUM 2 FH    EXTRA"}});
    EXPECT_TRUE(commandSet.ReadExtendedIdentity(record));
    EXPECT_STREQ(record.Identity().CStr(), "ORVANDELULTRIUM 2 FH    ");
    // Asks for page 0xDC with EVPD set and a 255-byte allocation.
    EXPECT_EQ(drive.requests.back().cdb, (Bytes{0x12, 1, 0xDC, 0, 255, 0}));
}

TEST_F(ReaderTest, LoaderScannerFlagIsBit0OfByte55)
{
    // Only bit 0 counts: 0x03 sets the flag and 0x02 clears it.
    drive.inquiry[55] = 0x03;
    commandSet.ReadLoaderOptions(record);
    EXPECT_TRUE(record.HasBarcodeScanner());
    drive.inquiry[55] = 0x02;
    commandSet.ReadLoaderOptions(record);
    EXPECT_FALSE(record.HasBarcodeScanner());
}

TEST_F(ReaderTest, LoaderScannerFlagIsClearedWhenTheLoaderDoesNotAnswer)
{
    drive.inquiry[55] = 0x01;
    commandSet.ReadLoaderOptions(record);
    // Five failures make the second read fail, and the flag set by the first read is cleared, not
    // kept.
    drive.Fail(0x12, 5);
    commandSet.ReadLoaderOptions(record);
    EXPECT_FALSE(record.HasBarcodeScanner());
}

}  // namespace
