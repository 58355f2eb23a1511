// The update-algorithm table and its two listing commands.
#include <cstdarg>
#include <iterator>
#include <string>

#include "download/updatealg.h"
#include "fimbrel_test_support.h"

namespace {

// Accumulates everything capture writes. It is global because the writer callback gets no context
// argument.
std::string captured;

// printf-style callback: formats each call into a 512-byte buffer, so longer output is cut, and
// appends it to captured.
void capture(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    captured += text;
}

// Returns one row's attribute block as text. If the name is not found, it records a failure and
// returns an empty string, so the caller's comparison fails as well.
std::string attributes_of(const char* name)
{
    captured.clear();
    const updatealg* row = updatealg_find(name);
    EXPECT_NE(row, nullptr) << name;
    if (row)
        updatealg_attr_write(row, capture);
    return captured;
}

// Block layout: the name, dashes as long as the name, one line per set flag, then value lines.
// Values are right-aligned in 12 columns, followed by two spaces and the description. Modes and
// buffer ID print as 0x%02X, the offset as six hex digits, and sizes in decimal. A null
// ua_prepcmds prints "(default)". A blank line ends the block.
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

// For a ONEWRITE row, the transfer size line shows the fixed image size (157696). That row's
// ua_wrbuf_size is 0, and no multi-mode or fixed-size line appears.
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

// Several flags give one line each, in the order DATAHDR, RESETOFFSET, EOFIRMWARE. A nonzero
// ua_wrbuf_size (32768) is printed as the transfer size.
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

// Minimum and maximum size lines come after the flag lines and before the signature line. The
// signature value prints as stored (2) while the description text stays the same.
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
    // A non-ONEWRITE row with a fixed image size gets its own fixed-size line.
    EXPECT_NE(dds4.find("      655360  Fixed firmware image size (ua_image_fixedsize)\n"), std::string::npos);
    std::string mammoth = attributes_of("exabyte_mammoth");
    EXPECT_NE(mammoth.find("         256  Firmware must be a multiple of page size (ua_image_pagesize)\n"),
              std::string::npos);
    std::string dds1 = attributes_of("belmark_dds1");
    // find must return 0: the block must begin with the name, its dashes and the flag lines in
    // this order.
    EXPECT_EQ(dds1.find("belmark_dds1\n------------\n"
                        "      CFROEM  Has OEM in VPD 0xc0\n"
                        "   PREPEND48  For IBM?????????" "!D Product ID, prepend 48-byte header\n"
                        "         HEX  If .HEX file, decode intel hex\n"
                        "      SEGOFS  Translate linear offset to segment:offset (ADRS)\n"
                        "    ONEWRITE  Single Write Buffer transfers and commits firmware\n"),
              0u)
        << dds1;
}

// Lookup ignores case but needs the whole name: a prefix of a row name, an empty string and
// nullptr all find nothing.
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
    // The 20 rows carry ids 1 to 20 in table order, and none has UA_DETECTION_ONLY. needs_dos
    // holds for exactly ids 2, 3, 5 and 6, and is false for nullptr.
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
    // A row with a nonzero ua_wrbuf_size uses it as its transfer size (8192 here). The row checked
    // above has ua_wrbuf_size 0 and gets its fixed image size, 63488.
    EXPECT_EQ(updatealg_transfer_size(updatealg_find("quantum_dlt_8k")), 8192);
}

// Every field of every row, in table order: the values the rows must keep.
struct expected_row {
    const char* name;
    int id;
    // Value of ua_fw_signature; 0 prints as the "0=None" line.
    int signature;
    const char* preparation;  // the one preparation command; nullptr: the default
    // OR of the row's UA_ flag bits.
    unsigned flags;
    unsigned mode_multi, mode_final, buffer_id;
    unsigned long offset;
    // 0 where the row sets no ua_wrbuf_size.
    long transfer_size;
    int seconds;
    // 0 where the row has no such size rule; the attribute block prints no line for a 0 here.
    long fixed_size, min_size, max_size, page_size;
    // Shell-style pattern with brace alternatives, e.g. "*.{img,fmr,bin}".
    const char* pattern;
};

// Compared by index with updatealg_table, so the entries must stay in table order.
const expected_row expected_rows[] = {
    {"standard", 1, 0, nullptr, UA_EOFIRMWARE, 0x04, 0x05, 0x00, 0x000000, 0, 120, 0, 0, 0, 0, "*.{img,fmr,bin}"},
    {"belmark_qic3080", 2, 0, "Unload", UA_ONEWRITE, 0x00, 0x05, 0x00, 0x000000, 0, 45, 157696, 0, 0, 0, "*.fls"},
    {"belmark_travan", 3, 0, "Unload", UA_ONEWRITE, 0x00, 0x05, 0x00, 0x000000, 0, 45, 288768, 0, 0, 0, "*.fls"},
    {"belmark_tr7", 4, 0, "Unload", UA_CFROEM, 0x04, 0x05, 0x00, 0x000000, 0, 45, 0, 0, 0, 0, "*.dfi"},
    {"belmark_dds1", 5, 1, nullptr, UA_CFROEM | UA_PREPEND48 | UA_HEX | UA_SEGOFS | UA_ONEWRITE, 0x00, 0x05, 0x20,
     0x000000, 0, 60, 262144, 0, 0, 0, "*.hex"},
    {"belmark_dds2_256k", 6, 1, nullptr, UA_CFROEM | UA_PREPEND48 | UA_HEX | UA_SEGOFS | UA_ONEWRITE, 0x00, 0x05, 0x20,
     0x000000, 0, 60, 262144, 0, 0, 0, "*.{hex,bin}"},
    {"belmark_dds2_512k", 7, 1, nullptr, UA_CFROEM | UA_PREPEND48 | UA_HEX | UA_SEGOFS | UA_EOFIRMWARE, 0x04, 0x07,
     0x20, 0x000000, 0, 60, 524288, 0, 0, 0, "*.bin"},
    {"belmark_dds3", 8, 1, nullptr, UA_CFROEM | UA_PREPEND48 | UA_HEX | UA_EOFIRMWARE, 0x04, 0x07, 0x00, 0x100000, 0,
     60, 524288, 0, 0, 0, "*.bin"},
    {"belmark_dds4", 9, 0, nullptr, UA_CFROEM | UA_RESETOFFSET | UA_EOFIRMWARE, 0x04, 0x05, 0x00, 0x000000, 0, 60,
     655360, 0, 0, 0, "*.bin"},
    {"belmark_ait", 10, 2, nullptr, UA_EOFIRMWARE, 0x02, 0x05, 0x00, 0x380000, 0, 45, 0, 262144, 524288, 0, "*.rom"},
    {"belmark_ultrium", 11, 3, nullptr, UA_CFROEM | UA_EOFIRMWARE, 0x04, 0x05, 0x00, 0x000000, 0, 120, 0, 1015808,
     1802240, 0, "*.img"},
    {"exabyte_mammoth", 12, 0, nullptr, 0, 0x07, 0x07, 0x00, 0x000000, 0, 121, 0, 0, 0, 256, "*.i"},
    {"exabyte_vxa", 13, 0, nullptr, 0, 0x04, 0x05, 0x00, 0x000000, 0, 121, 0, 0, 0, 0, "*.trb"},
    {"hp_ultrium", 14, 0, "Unload", UA_DATAHDR | UA_RESETOFFSET | UA_EOFIRMWARE, 0x04, 0x05, 0x01, 0x000000, 32768, 120,
     0, 0, 0, 0, "*.frm"},
    {"hp_library", 15, 0, nullptr, UA_DATAHDR | UA_FIXEDOFFSET, 0x04, 0x05, 0x01, 0x000000, 32768, 420, 0, 0, 0, 0,
     "*.fmr"},
    {"ibm_ultrium", 16, 0, nullptr, 0, 0x04, 0x05, 0x00, 0x000000, 0, 121, 1048576, 0, 0, 0, "*.ro"},
    {"ibm_library", 17, 0, nullptr, 0, 0x05, 0x05, 0x00, 0x000000, 32768, 121, 0, 0, 0, 0, "*.bin"},
    {"quantum_dlt", 18, 0, nullptr, UA_EOFIRMWARE, 0x04, 0x05, 0x00, 0x000000, 0, 200, 0, 0, 0, 4096, "*.{img,image}"},
    {"quantum_dlt_8k", 19, 0, nullptr, UA_EOFIRMWARE, 0x04, 0x05, 0x00, 0x000000, 8192, 200, 0, 0, 0, 8192,
     "*.{img,image}"},
    {"adic_faststor", 20, 0, nullptr, UA_ONEWRITE, 0x00, 0x05, 0x00, 0x000000, 0, 200, 63488, 0, 0, 0, "*.fmr"},
};

TEST(UpdateAlgorithmTest, EveryRowKeepsEveryField)
{
    // Checking the counts first keeps the index loop inside both arrays.
    ASSERT_EQ(updatealg_count, std::size(expected_rows));
    for (std::size_t i = 0; i < updatealg_count; ++i) {
        const updatealg& row = updatealg_table[i];
        const expected_row& want = expected_rows[i];
        // Puts the row name into every failure inside this iteration.
        SCOPED_TRACE(want.name);
        EXPECT_STREQ(row.name, want.name);
        EXPECT_EQ(row.id, want.id);
        EXPECT_EQ(row.ua_fw_signature, want.signature);
        // ua_prepcmds is a nullptr-terminated list. A row with one command must hold exactly that
        // command, then nullptr.
        if (want.preparation == nullptr) {
            EXPECT_EQ(row.ua_prepcmds, nullptr);
        } else if (row.ua_prepcmds == nullptr) {
            // Stops the check here instead of indexing a null list.
            ADD_FAILURE() << "no preparation commands";
        } else {
            EXPECT_STREQ(row.ua_prepcmds[0], want.preparation);
            EXPECT_EQ(row.ua_prepcmds[1], nullptr);
        }
        EXPECT_EQ(row.flags, want.flags);
        EXPECT_EQ(row.ua_wrbuf_mode_multi, want.mode_multi);
        EXPECT_EQ(row.ua_wrbuf_mode_final, want.mode_final);
        EXPECT_EQ(row.ua_wrbuf_bufid, want.buffer_id);
        EXPECT_EQ(row.ua_wrbuf_offset, want.offset);
        EXPECT_EQ(row.ua_wrbuf_size, want.transfer_size);
        EXPECT_EQ(row.ua_wrbuf_seconds, want.seconds);
        EXPECT_EQ(row.ua_image_fixedsize, want.fixed_size);
        EXPECT_EQ(row.ua_image_minsize, want.min_size);
        EXPECT_EQ(row.ua_image_maxsize, want.max_size);
        EXPECT_EQ(row.ua_image_pagesize, want.page_size);
        EXPECT_STREQ(row.manual_file_pattern, want.pattern);
    }
}

TEST(UpdateAlgorithmTest, ListCommandPrintsEveryName)
{
    testing::internal::CaptureStdout();
    // With argc 1 and no argv, the command prints every row name, one per line, in table order.
    EXPECT_EQ(updatealg_list_command(1, nullptr), 0);
    std::string out = testing::internal::GetCapturedStdout();
    std::string expected;
    for (std::size_t i = 0; i < updatealg_count; ++i)
        expected += std::string(updatealg_table[i].name) + "\n";
    EXPECT_EQ(out, expected);
    // 25 characters: "standard\n" (9) plus "belmark_qic3080\n" (16).
    EXPECT_EQ(out.substr(0, 25), "standard\nbelmark_qic3080\n");
}

TEST(UpdateAlgorithmTest, AttrCommandPrintsBlocksThenNotes)
{
    testing::internal::CaptureStdout();
    // Prints every row's block, the same text updatealg_attr_write produces, then a Notes section
    // at the very end.
    EXPECT_EQ(updatealg_attr_command(1, nullptr), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find(attributes_of("standard")), 0u);
    // Each block ends with a blank line, so every block after the first is preceded by "\n\n".
    EXPECT_NE(out.find("\n\nadic_faststor\n-------------\n"), std::string::npos);
    const std::string notes = "Notes\n-----\n   (default)  Pre-update preperation commands:\n"
                              "              Tape:    \"Unload\"\n"
                              "              Changer: \"NoOp\" (i.e., none)\n\n";
    // Guards the substr below against output shorter than the notes.
    ASSERT_GE(out.size(), notes.size());
    EXPECT_EQ(out.substr(out.size() - notes.size()), notes);
}

}  // namespace
