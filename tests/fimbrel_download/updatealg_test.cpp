// The update-algorithm table and its two listing commands.
#include <cstdarg>
#include <string>

#include "download/updatealg.h"
#include "fimbrel_test_support.h"

namespace {

std::string captured;

void capture(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    captured += text;
}

std::string attributes_of(const char* name)
{
    captured.clear();
    const updatealg* row = updatealg_find(name);
    EXPECT_NE(row, nullptr) << name;
    if (row)
        updatealg_attr_write(row, capture);
    return captured;
}

TEST(UpdateAlgorithmTest, StandardBlock)
{
    EXPECT_EQ(attributes_of("standard"),
              "standard\n"
              "--------\n"
              "  EOFIRMWARE  Final zero length transfer signals end-of-firmware\n"
              "           0  Signature verification: 0=None (ua_fw_signature)\n"
              "   (default)  Pre-update preperation commands (ua_prepcmds)\n"
              "        0x04  Write Buffer Mode for multiple transfers (ua_wrbuf_mode_multi)\n"
              "        0x05  Write Buffer Mode for final command (ua_wrbuf_mode_final)\n"
              "        0x00  Write Buffer Buffer ID (ua_wrbuf_bufid)\n"
              "    0x000000  Initial Write Buffer Offset value (ua_wrbuf_offset)\n"
              "        4096  Write Buffer image transfer size (ua_wrbuf_size)\n"
              "         120  Seconds to delay before device access (ua_wrbuf_seconds)\n"
              "\n");
}

TEST(UpdateAlgorithmTest, OneWriteBlockHasNoMultiModeAndNoFixedSizeLine)
{
    EXPECT_EQ(attributes_of("belmark_qic3080"),
              "belmark_qic3080\n"
              "---------------\n"
              "    ONEWRITE  Single Write Buffer transfers and commits firmware\n"
              "           0  Signature verification: 0=None (ua_fw_signature)\n"
              "   \"Unload\"   Pre-update preperation commands (ua_prepcmds)\n"
              "        0x05  Write Buffer Mode for final command (ua_wrbuf_mode_final)\n"
              "        0x00  Write Buffer Buffer ID (ua_wrbuf_bufid)\n"
              "    0x000000  Initial Write Buffer Offset value (ua_wrbuf_offset)\n"
              "      157696  Write Buffer image transfer size (ua_wrbuf_size)\n"
              "          45  Seconds to delay before device access (ua_wrbuf_seconds)\n"
              "\n");
}

TEST(UpdateAlgorithmTest, HpUltriumBlock)
{
    EXPECT_EQ(attributes_of("hp_ultrium"),
              "hp_ultrium\n"
              "----------\n"
              "     DATAHDR  If .FMR file, strip 1088 byte HP Data Hdr\n"
              " RESETOFFSET  On EOFIRMWARE, reset Offset to initial value\n"
              "  EOFIRMWARE  Final zero length transfer signals end-of-firmware\n"
              "           0  Signature verification: 0=None (ua_fw_signature)\n"
              "   \"Unload\"   Pre-update preperation commands (ua_prepcmds)\n"
              "        0x04  Write Buffer Mode for multiple transfers (ua_wrbuf_mode_multi)\n"
              "        0x05  Write Buffer Mode for final command (ua_wrbuf_mode_final)\n"
              "        0x01  Write Buffer Buffer ID (ua_wrbuf_bufid)\n"
              "    0x000000  Initial Write Buffer Offset value (ua_wrbuf_offset)\n"
              "       32768  Write Buffer image transfer size (ua_wrbuf_size)\n"
              "         120  Seconds to delay before device access (ua_wrbuf_seconds)\n"
              "\n");
}

TEST(UpdateAlgorithmTest, SizeRulesAndSignatureLines)
{
    EXPECT_EQ(attributes_of("belmark_ait"),
              "belmark_ait\n"
              "-----------\n"
              "  EOFIRMWARE  Final zero length transfer signals end-of-firmware\n"
              "      262144  Minimum firmware image size (ua_image_minsize)\n"
              "      524288  Maximum firmware image size (ua_image_maxsize)\n"
              "           2  Signature verification: 0=None (ua_fw_signature)\n"
              "   (default)  Pre-update preperation commands (ua_prepcmds)\n"
              "        0x02  Write Buffer Mode for multiple transfers (ua_wrbuf_mode_multi)\n"
              "        0x05  Write Buffer Mode for final command (ua_wrbuf_mode_final)\n"
              "        0x00  Write Buffer Buffer ID (ua_wrbuf_bufid)\n"
              "    0x380000  Initial Write Buffer Offset value (ua_wrbuf_offset)\n"
              "        4096  Write Buffer image transfer size (ua_wrbuf_size)\n"
              "          45  Seconds to delay before device access (ua_wrbuf_seconds)\n"
              "\n");
    std::string dds4 = attributes_of("belmark_dds4");
    EXPECT_NE(dds4.find("      655360  Fixed firmware image size (ua_image_fixedsize)\n"), std::string::npos);
    std::string mammoth = attributes_of("exabyte_mammoth");
    EXPECT_NE(mammoth.find("         256  Firmware must be a multiple of page size (ua_image_pagesize)\n"),
              std::string::npos);
    std::string dds1 = attributes_of("belmark_dds1");
    EXPECT_EQ(dds1.find("belmark_dds1\n------------\n"
                        "      CFROEM  Has OEM in VPD 0xc0\n"
                        "   PREPEND48  For IBM?????????" "!D Product ID, prepend 48-byte header\n"
                        "         HEX  If .HEX file, decode intel hex\n"
                        "      SEGOFS  Translate linear offset to segment:offset (ADRS)\n"
                        "    ONEWRITE  Single Write Buffer transfers and commits firmware\n"),
              0u)
        << dds1;
}

TEST(UpdateAlgorithmTest, LookupIgnoresCase)
{
    const updatealg* row = updatealg_find("BELMARK_DDS3");
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->name, "belmark_dds3");
    EXPECT_EQ(row->id, 8);
    EXPECT_EQ(row->ua_wrbuf_offset, 0x100000u);
    EXPECT_EQ(updatealg_find("belmark_dds"), nullptr);
    EXPECT_EQ(updatealg_find(""), nullptr);
    EXPECT_EQ(updatealg_find(nullptr), nullptr);
}

TEST(UpdateAlgorithmTest, TableRowsInOrderAndDosOnlyRows)
{
    ASSERT_EQ(updatealg_count, 20u);
    for (std::size_t i = 0; i < updatealg_count; ++i) {
        EXPECT_EQ(updatealg_table[i].id, int(i + 1));
        EXPECT_EQ(updatealg_table[i].flags & UA_DETECTION_ONLY, 0u);
        bool dos_only = needs_dos(&updatealg_table[i]);
        EXPECT_EQ(dos_only, i + 1 == 2 || i + 1 == 3 || i + 1 == 5 || i + 1 == 6) << updatealg_table[i].name;
    }
    EXPECT_FALSE(needs_dos(nullptr));
    // adic_faststor writes one image too, but it fits one command.
    EXPECT_EQ(updatealg_transfer_size(updatealg_find("adic_faststor")), 63488);
    EXPECT_EQ(updatealg_transfer_size(updatealg_find("quantum_dlt_8k")), 8192);
}

TEST(UpdateAlgorithmTest, ListCommandPrintsEveryName)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(updatealg_list_command(1, nullptr), 0);
    std::string out = testing::internal::GetCapturedStdout();
    std::string expected;
    for (std::size_t i = 0; i < updatealg_count; ++i)
        expected += std::string(updatealg_table[i].name) + "\n";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(out.substr(0, 25), "standard\nbelmark_qic3080\n");
}

TEST(UpdateAlgorithmTest, AttrCommandPrintsBlocksThenNotes)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(updatealg_attr_command(1, nullptr), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find(attributes_of("standard")), 0u);
    EXPECT_NE(out.find("\n\nadic_faststor\n-------------\n"), std::string::npos);
    const std::string notes = "Notes\n-----\n   (default)  Pre-update preperation commands:\n"
                              "              Tape:    \"Unload\"\n"
                              "              Changer: \"NoOp\" (i.e., none)\n\n";
    ASSERT_GE(out.size(), notes.size());
    EXPECT_EQ(out.substr(out.size() - notes.size()), notes);
}

}  // namespace
