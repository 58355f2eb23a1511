// The image check of the download procedure: sizes, signatures, the data
// header and Intel HEX images, against the rows of the algorithm table.
#include <cstring>
#include <string>
#include <vector>

#include "download/download.h"
#include "fimbrel_test_support.h"
#include "hex_image.h"

namespace {

// Builds size bytes of filler with head written over the start. Bytes of head past size are
// dropped, so image(2, {0x0E, 0x00, 0x01}) keeps only the first two.
std::string image(std::size_t size, std::vector<unsigned char> head = {})
{
    std::string data(size, '\x11');
    for (std::size_t i = 0; i < head.size() && i < size; ++i)
        data[i] = char(head[i]);
    return data;
}

// The data header: its magic bytes, zero-padded to DATA_HEADER_SIZE.
std::string data_header()
{
    std::string header(reinterpret_cast<const char*>(data_header_magic), DATA_HEADER_MAGIC_SIZE);
    header.resize(DATA_HEADER_SIZE, '\0');
    return header;
}

struct check_case {
    const char* name;
    const char* algorithm;
    const char* file;
    std::string content;
    long result;            // image size, or -1
    const char* message;    // pending text after the opening quote and path, for -1
};

// DataHeaderOnlyForFrm shows the header is skipped only for .frm names, in either case. Under
// a.bin the same content counts 71088 bytes, 70000 plus a 1088-byte header. In HexBadRecord the
// bytes 01 00 00 00 01 sum to 0x02, so a valid checksum would be FE, not FF. Under the standard
// row the same line is not decoded and counts as its 14 raw characters.
const check_case check_cases[] = {
    {"AnySize", "standard", "a.bin", image(10000), 10000, nullptr},
    {"EmptyImage", "standard", "a.bin", "", 0, nullptr},
    {"FixedSizeExact", "belmark_qic3080", "a.fls", image(157696), 157696, nullptr},
    {"FixedSizeWrong", "belmark_qic3080", "a.fls", image(100), -1, "\": size 100, need 157696"},
    {"PageMultiple", "exabyte_mammoth", "a.i", image(2 * 4096 + 256), 8448, nullptr},
    {"PageBroken", "exabyte_mammoth", "a.i", image(500), -1, "\": size 500 breaks the size rules"},
    {"MinMaxAndSignature2", "belmark_ait", "a.rom", image(262144, {0x0E, 0x00}), 262144, nullptr},
    {"BelowMinimum", "belmark_ait", "a.rom", image(262143, {0x0E, 0x00}), -1, "\": size 262143 breaks the size rules"},
    {"AboveMaximum", "belmark_ait", "a.rom", image(524289, {0x0E, 0x00}), -1, "\": size 524289 breaks the size rules"},
    {"Signature2Wrong", "belmark_ait", "a.rom", image(262144, {0x0E, 0x01}), -1, "\": bad signature"},
    {"Signature3", "belmark_ultrium", "a.img", image(1015808, {0, 0, 0, 0xEA}), 1015808, nullptr},
    {"Signature3Wrong", "belmark_ultrium", "a.img", image(1015808, {0xEA}), -1, "\": bad signature"},
    {"Signature1", "belmark_dds1", "a.bin", image(262144, {0xEA}), 262144, nullptr},
    {"Signature1EmptyFile", "belmark_dds1", "a.bin", "", -1, "\": bad signature"},
    {"DataHeaderSkipped", "hp_ultrium", "a.frm", data_header() + image(70000), 70000, nullptr},
    {"DataHeaderAnyCase", "hp_ultrium", "A.FRM", data_header() + image(70000), 70000, nullptr},
    {"DataHeaderMissing", "hp_ultrium", "a.frm", image(70000), -1, "\": bad signature"},
    {"DataHeaderTooShort", "hp_library", "a.frm", data_header().substr(0, 10), -1, "\": bad signature"},
    {"DataHeaderOnlyForFrm", "hp_ultrium", "a.bin", data_header() + image(70000), 71088, nullptr},
    {"HexDecoded", "belmark_dds1", "a.hex", hex_image([] {
         // The hex form must decode back to these 262144 bytes, with the first byte the Signature1
         // row accepts, so the result is the decoded size.
         std::string s = image(262144, {0xEA});
         return std::vector<unsigned char>(s.begin(), s.end());
     }()),
     262144, nullptr},
    {"HexBadRecord", "belmark_dds2_256k", "a.hex", ":0100000001FF\n", -1, "\" line 1: record error: checksum mismatch"},
    {"HexOnlyUnderHexRows", "standard", "a.hex", ":0100000001FF\n", 14, nullptr},
};

class DownloadCheckTest : public FimbrelTest, public ::testing::WithParamInterface<check_case> {};

// Writes the case's content into the scratch directory and runs download in DNL_CHECK mode with no
// device, expecting the size or -1. A failure's report is the quoted path followed by the case's
// message, and a pass leaves the report empty.
TEST_P(DownloadCheckTest, ChecksTheImage)
{
    const auto& c = GetParam();
    std::string file = write(c.file, c.content);
    const updatealg* row = updatealg_find(c.algorithm);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(download(nullptr, DNL_CHECK, row, file.c_str(), 0, 0, -1), c.result) << pending_report.text;
    if (c.result < 0)
        EXPECT_EQ(std::string(pending_report.text), "\"" + file + c.message);
    else
        EXPECT_STREQ(pending_report.text, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, DownloadCheckTest, ::testing::ValuesIn(check_cases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// A missing file fails with -1 and a report naming errno 2 and its system text.
TEST_F(FimbrelTest, DownloadOpenErrorNamesTheSystemError)
{
    std::string file = path("missing.bin");
    EXPECT_EQ(download(nullptr, DNL_CHECK, updatealg_find("standard"), file.c_str(), 0, 0, -1), -1);
    EXPECT_EQ(std::string(pending_report.text),
              "\"" + file + "\": cannot open: System error 2: No such file or directory");
}

// Size mode checks as the check mode does, and refuses the rows only the DOS
// build can send, unless the run only simulates.
TEST_F(FimbrelTest, SizeModeRefusesRowsOnlyTheDosBuildSends)
{
    std::string plain = write("a.bin", image(10000));
    EXPECT_EQ(download(nullptr, DNL_SIZE, updatealg_find("standard"), plain.c_str(), 0, 0, -1), 10000);
    std::string large = write("a.fls", image(157696));
    struct {
        int nt, sim;
        long result;
        const char* pending;
    } cases[] = {{1, 0, -1, "DOS"}, {0, 0, -1, "DOS"}, {1, 1, 157696, ""}};
    for (const auto& c : cases) {
        pending_report.text[0] = '\0';
        nt_platform = c.nt;
        simulate = c.sim;
        EXPECT_EQ(download(nullptr, DNL_SIZE, updatealg_find("belmark_qic3080"), large.c_str(), 0, 0, -1), c.result);
        if (c.pending[0] == '\0') {
            EXPECT_STREQ(pending_report.text, "");
        } else {
            EXPECT_NE(std::string(pending_report.text).find(c.pending), std::string::npos) << pending_report.text;
        }
    }
    // Both globals go back to 0 so later tests in the process start from the defaults.
    nt_platform = 0;
    simulate = 0;
}

}  // namespace
