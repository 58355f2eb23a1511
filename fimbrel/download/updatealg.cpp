// The update-algorithm table and the two commands that print it.
#include "download/updatealg.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "report/report.h"

namespace {

// A null-terminated command list, as write_prep_line walks it; the final nullptr ends the list.
const char* const prep_unload[] = {"Unload", nullptr};

// Short aliases so that the table rows can combine flags compactly.
constexpr unsigned ONEWRITE = UA_ONEWRITE, EOFIRMWARE = UA_EOFIRMWARE, RESETOFFSET = UA_RESETOFFSET,
                   FIXEDOFFSET = UA_FIXEDOFFSET, SEGOFS = UA_SEGOFS, DATAHDR = UA_DATAHDR, HEX = UA_HEX,
                   PREPEND48 = UA_PREPEND48, CFROEM = UA_CFROEM;

// Flag lines of the attribute block, in print order.
struct flag_text {
    // Bit tested against the row's flags.
    unsigned bit;
    // Printed right-aligned in the value column.
    const char* name;
    const char* text;
};
// The flags print from the highest bit to the lowest, and only those the row has.
// UA_DETECTION_ONLY has no line here; it appears in the row's title instead.
const flag_text flag_texts[] = {
    {UA_CFROEM, "CFROEM", "Has OEM in VPD 0xc0"},
    {UA_PREPEND48, "PREPEND48", "For IBM?????????" "!D Product ID, prepend 48-byte header"},
    {UA_HEX, "HEX", "If .HEX file, decode intel hex"},
    {UA_DATAHDR, "DATAHDR", "If .FMR file, strip 1088 byte HP Data Hdr"},
    {UA_SEGOFS, "SEGOFS", "Translate linear offset to segment:offset (ADRS)"},
    {UA_FIXEDOFFSET, "FIXEDOFFSET", "Use fixed Write Buffer Offset"},
    {UA_RESETOFFSET, "RESETOFFSET", "On EOFIRMWARE, reset Offset to initial value"},
    {UA_EOFIRMWARE, "EOFIRMWARE", "Final zero length transfer signals end-of-firmware"},
    {UA_ONEWRITE, "ONEWRITE", "Single Write Buffer transfers and commits firmware"},
};

// Width of the right-aligned value column in the attribute block.
enum : int { COLUMN = 12 };

void write_prep_line(const updatealg* row, ua_printer print)
{
    int written = 0;
    char text[160];
    // A null list prints as the default; an empty list (first entry null) prints as "(none)". Both
    // come out 12 characters wide.
    if (row->ua_prepcmds == nullptr) {
        written = std::snprintf(text, sizeof text, "%*s(default)", 3, "");
    } else if (row->ua_prepcmds[0] == nullptr) {
        written = std::snprintf(text, sizeof text, "%*s(none)", 6, "");
    } else {
        // For example, prep_unload prints `   "Unload"`, which is 11 characters. That fits the
        // column, so 14 - 11 = 3 spaces of padding follow.
        written = std::snprintf(text, sizeof text, "   ");
        // snprintf returns the length it wanted, so written can reach the buffer size; the test
        // then stops the loop.
        for (const char* const* c = row->ua_prepcmds; *c && written < int(sizeof text); ++c)
            written += std::snprintf(text + written, sizeof text - std::size_t(written), "\"%s\"%s", *c,
                                     c[1] ? ", " : "");
    }
    print("%s", text);
    // Text wider than the column pushes the description onto a new line, indented 11 and marked
    // "-- ".
    if (written > COLUMN)
        print("\n%*s-- ", 11, "");
    else
        print("%*s", 14 - written, "");
    print("Pre-update preperation commands (ua_prepcmds)\n");
}

// Formats into a local buffer and hands the result to out_printf, giving the ua_printer signature.
// Output beyond 511 characters is cut off.
void print_out(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    out_printf("%s", text);
}

}  // namespace

// Fields left out are zero: no signature test, the default preparation, no
// flags, offset 0, 4096-byte transfers, any image size.
const updatealg updatealg_table[] = {
    {.name = "standard",
     .id = 1,
     .flags = EOFIRMWARE,
     .ua_wrbuf_mode_multi = 0x04,
     .ua_wrbuf_mode_final = 0x05,
     .ua_wrbuf_bufid = 0x00,
     .ua_wrbuf_seconds = 120,
     .manual_file_pattern = "*.{img,fmr,bin}"},
    {.name = "belmark_qic3080",
     .id = 2,
     .ua_prepcmds = prep_unload,
     .flags = ONEWRITE,
     .ua_wrbuf_mode_multi = 0x00,
     .ua_wrbuf_mode_final = 0x05,
     .ua_wrbuf_bufid = 0x00,
     .ua_wrbuf_seconds = 45,
     .ua_image_fixedsize = 157696,
     .manual_file_pattern = "*.fls"},
    {.name = "belmark_travan",
     .id = 3,
     .ua_prepcmds = prep_unload,
     .flags = ONEWRITE,
     .ua_wrbuf_mode_multi = 0x00,
     .ua_wrbuf_mode_final = 0x05,
     .ua_wrbuf_bufid = 0x00,
     .ua_wrbuf_seconds = 45,
     .ua_image_fixedsize = 288768,
     .manual_file_pattern = "*.fls"},
    {.name = "belmark_tr7",
     .id = 4,
     .ua_prepcmds = prep_unload,
     .flags = CFROEM,
     .ua_wrbuf_mode_multi = 0x04,
     .ua_wrbuf_mode_final = 0x05,
     .ua_wrbuf_bufid = 0x00,
     .ua_wrbuf_seconds = 45,
     .manual_file_pattern = "*.dfi"},
    {.name = "belmark_dds1",
     .id = 5,
     .ua_fw_signature = SIG_EA_FIRST,
     .flags = CFROEM | PREPEND48 | HEX | SEGOFS | ONEWRITE,
     .ua_wrbuf_mode_multi = 0x00,
     .ua_wrbuf_mode_final = 0x05,
     .ua_wrbuf_bufid = 0x20,
     .ua_wrbuf_seconds = 60,
     .ua_image_fixedsize = 262144,
     .manual_file_pattern = "*.hex"},
    {.name = "belmark_dds2_256k",
     .id = 6,
     .ua_fw_signature = SIG_EA_FIRST,
     .flags = CFROEM | PREPEND48 | HEX | SEGOFS | ONEWRITE,
     .ua_wrbuf_mode_multi = 0x00,
     .ua_wrbuf_mode_final = 0x05,
     .ua_wrbuf_bufid = 0x20,
     .ua_wrbuf_seconds = 60,
     .ua_image_fixedsize = 262144,
     .manual_file_pattern = "*.{hex,bin}"},
    {.name = "belmark_dds2_512k",
     .id = 7,
     .ua_fw_signature = SIG_EA_FIRST,
     .flags = CFROEM | PREPEND48 | HEX | SEGOFS | EOFIRMWARE,
     .ua_wrbuf_mode_multi = 0x04,
     .ua_wrbuf_mode_final = 0x07,
     .ua_wrbuf_bufid = 0x20,
     .ua_wrbuf_seconds = 60,
     .ua_image_fixedsize = 524288,
     .manual_file_pattern = "*.bin"},
    {.name = "belmark_dds3",
     .id = 8,
     .ua_fw_signature = SIG_EA_FIRST,
     .flags = CFROEM | PREPEND48 | HEX | EOFIRMWARE,
     .ua_wrbuf_mode_multi = 0x04,
     .ua_wrbuf_mode_final = 0x07,
     .ua_wrbuf_bufid = 0x00,
     .ua_wrbuf_offset = 0x100000,
     .ua_wrbuf_seconds = 60,
     .ua_image_fixedsize = 524288,
     .manual_file_pattern = "*.bin"},
    {.name = "belmark_dds4",
     .id = 9,
     .flags = CFROEM | RESETOFFSET | EOFIRMWARE,
     .ua_wrbuf_mode_multi = 0x04,
     .ua_wrbuf_mode_final = 0x05,
     .ua_wrbuf_bufid = 0x00,
     .ua_wrbuf_seconds = 60,
     .ua_image_fixedsize = 655360,
     .manual_file_pattern = "*.bin"},
    {.name = "belmark_ait",
     .id = 10,
     .ua_fw_signature = SIG_0E00,
     .flags = EOFIRMWARE,
     .ua_wrbuf_mode_multi = 0x02,
     .ua_wrbuf_mode_final = 0x05,
     .ua_wrbuf_bufid = 0x00,
     .ua_wrbuf_offset = 0x380000,
     .ua_wrbuf_seconds = 45,
     .ua_image_minsize = 262144,
     .ua_image_maxsize = 524288,
     .manual_file_pattern = "*.rom"},
    {.name = "belmark_ultrium",
     .id = 11,
     .ua_fw_signature = SIG_EA_FOURTH,
     .flags = CFROEM | EOFIRMWARE,
     .ua_wrbuf_mode_multi = 0x04,
     .ua_wrbuf_mode_final = 0x05,
     .ua_wrbuf_bufid = 0x00,
     .ua_wrbuf_seconds = 120,
     .ua_image_minsize = 1015808,
     .ua_image_maxsize = 1802240,
     .manual_file_pattern = "*.img"},
    {.name = "exabyte_mammoth",
     .id = 12,
     .ua_wrbuf_mode_multi = 0x07,
     .ua_wrbuf_mode_final = 0x07,
     .ua_wrbuf_bufid = 0x00,
     .ua_wrbuf_seconds = 121,
     .ua_image_pagesize = 256,
     .manual_file_pattern = "*.i"},
    {.name = "exabyte_vxa",
     .id = 13,
     .ua_wrbuf_mode_multi = 0x04,
     .ua_wrbuf_mode_final = 0x05,
     .ua_wrbuf_bufid = 0x00,
     .ua_wrbuf_seconds = 121,
     .manual_file_pattern = "*.trb"},
    {.name = "hp_ultrium",
     .id = 14,
     .ua_prepcmds = prep_unload,
     .flags = DATAHDR | RESETOFFSET | EOFIRMWARE,
     .ua_wrbuf_mode_multi = 0x04,
     .ua_wrbuf_mode_final = 0x05,
     .ua_wrbuf_bufid = 0x01,
     .ua_wrbuf_size = 32768,
     .ua_wrbuf_seconds = 120,
     .manual_file_pattern = "*.frm"},
    {.name = "hp_library",
     .id = 15,
     .flags = DATAHDR | FIXEDOFFSET,
     .ua_wrbuf_mode_multi = 0x04,
     .ua_wrbuf_mode_final = 0x05,
     .ua_wrbuf_bufid = 0x01,
     .ua_wrbuf_size = 32768,
     .ua_wrbuf_seconds = 420,
     .manual_file_pattern = "*.fmr"},
    {.name = "ibm_ultrium",
     .id = 16,
     .ua_wrbuf_mode_multi = 0x04,
     .ua_wrbuf_mode_final = 0x05,
     .ua_wrbuf_bufid = 0x00,
     .ua_wrbuf_seconds = 121,
     .ua_image_fixedsize = 1048576,
     .manual_file_pattern = "*.ro"},
    {.name = "ibm_library",
     .id = 17,
     .ua_wrbuf_mode_multi = 0x05,
     .ua_wrbuf_mode_final = 0x05,
     .ua_wrbuf_bufid = 0x00,
     .ua_wrbuf_size = 32768,
     .ua_wrbuf_seconds = 121,
     .manual_file_pattern = "*.bin"},
    {.name = "quantum_dlt",
     .id = 18,
     .flags = EOFIRMWARE,
     .ua_wrbuf_mode_multi = 0x04,
     .ua_wrbuf_mode_final = 0x05,
     .ua_wrbuf_bufid = 0x00,
     .ua_wrbuf_seconds = 200,
     .ua_image_pagesize = 4096,
     .manual_file_pattern = "*.{img,image}"},
    {.name = "quantum_dlt_8k",
     .id = 19,
     .flags = EOFIRMWARE,
     .ua_wrbuf_mode_multi = 0x04,
     .ua_wrbuf_mode_final = 0x05,
     .ua_wrbuf_bufid = 0x00,
     .ua_wrbuf_size = 8192,
     .ua_wrbuf_seconds = 200,
     .ua_image_pagesize = 8192,
     .manual_file_pattern = "*.{img,image}"},
    {.name = "adic_faststor",
     .id = 20,
     .flags = ONEWRITE,
     .ua_wrbuf_mode_multi = 0x00,
     .ua_wrbuf_mode_final = 0x05,
     .ua_wrbuf_bufid = 0x00,
     .ua_wrbuf_seconds = 200,
     .ua_image_fixedsize = 63488,
     .manual_file_pattern = "*.fmr"},
};
// Taken from the array size, so it follows any change to the table.
const std::size_t updatealg_count = sizeof updatealg_table / sizeof updatealg_table[0];

const updatealg* updatealg_find(const char* name)
{
    // A null name finds nothing.
    if (name == nullptr)
        return nullptr;
    // Case is ignored and the first match wins, so a later duplicate name can never be found.
    for (const auto& row : updatealg_table)
        if (strcasecmp(row.name, name) == 0)
            return &row;
    return nullptr;
}

long updatealg_transfer_size(const updatealg* row)
{
    // A one-write row sends its whole fixed image at once. For example, fixed size 157696 gives
    // 157696; a row with ua_wrbuf_size 32768 gives 32768; other rows give 4096.
    if ((row->flags & UA_ONEWRITE) && row->ua_image_fixedsize != 0)
        return row->ua_image_fixedsize;
    return row->ua_wrbuf_size != 0 ? row->ua_wrbuf_size : 4096;
}

bool needs_dos(const updatealg* row)
{
    // For example, one-write rows of fixed size 157696 or 262144 qualify, while 63488 does not;
    // rows without ONEWRITE never qualify.
    return row != nullptr && (row->flags & UA_ONEWRITE) && row->ua_image_fixedsize > 65535;
}

void updatealg_attr_write(const updatealg* row, ua_printer print)
{
    // Rows marked detection-only carry a note in their title.
    print("%s%s\n", row->name, (row->flags & UA_DETECTION_ONLY) ? " -- For Detection (not Update)" : "");
    // The underline has as many dashes as the name has characters.
    for (std::size_t i = std::strlen(row->name); i > 0; --i)
        print("-");
    print("\n");
    for (const auto& flag : flag_texts)
        if (row->flags & flag.bit)
            print("%*s  %s\n", COLUMN, flag.name, flag.text);

    long transfer = updatealg_transfer_size(row);
    // For one-write rows the fixed size equals the transfer size, which is printed further down,
    // so it is shown here only when the two differ.
    if (row->ua_image_fixedsize != 0 && row->ua_image_fixedsize != transfer)
        print("%*ld  Fixed firmware image size (ua_image_fixedsize)\n", COLUMN, row->ua_image_fixedsize);
    if (row->ua_image_minsize != 0)
        print("%*ld  Minimum firmware image size (ua_image_minsize)\n", COLUMN, row->ua_image_minsize);
    if (row->ua_image_maxsize != 0)
        print("%*ld  Maximum firmware image size (ua_image_maxsize)\n", COLUMN, row->ua_image_maxsize);
    if (row->ua_image_pagesize != 0)
        print("%*ld  Firmware must be a multiple of page size (ua_image_pagesize)\n", COLUMN,
              row->ua_image_pagesize);
    // The signature test is printed as its plain number.
    print("%*d  Signature verification: 0=None (ua_fw_signature)\n", COLUMN, row->ua_fw_signature);

    write_prep_line(row, print);

    // The multi-transfer mode is shown only for rows that send the image in several commands.
    if (!(row->flags & UA_ONEWRITE))
        print("%*s0x%02x  Write Buffer Mode for multiple transfers (ua_wrbuf_mode_multi)\n", 8, "",
              row->ua_wrbuf_mode_multi);
    print("%*s0x%02x  Write Buffer Mode for final command (ua_wrbuf_mode_final)\n", 8, "", row->ua_wrbuf_mode_final);
    print("%*s0x%02x  Write Buffer Buffer ID (ua_wrbuf_bufid)\n", 8, "", row->ua_wrbuf_bufid);
    // Six hex digits, for example 0x380000.
    print("%*s0x%06lx  Initial Write Buffer Offset value (ua_wrbuf_offset)\n", 4, "", row->ua_wrbuf_offset);
    print("%*ld  Write Buffer image transfer size (ua_wrbuf_size)\n", COLUMN, transfer);
    print("%*d  Seconds to delay before device access (ua_wrbuf_seconds)\n", COLUMN, row->ua_wrbuf_seconds);
    print("\n");
}

void updatealg_notes_write(ua_printer print)
{
    // Explains what "(default)" means in the preparation lines above.
    print("Notes\n-----\n   (default)  Pre-update preperation commands:\n"
          "              Tape:    \"Unload\"\n"
          "              Changer: \"NoOp\" (i.e., none)\n\n");
}

int updatealg_list_command(int, char**)
{
    // Arguments are ignored; rows marked detection-only are not listed.
    for (const auto& row : updatealg_table)
        if (!(row.flags & UA_DETECTION_ONLY))
            out_printf("%s\n", row.name);
    return 0;
}

int updatealg_attr_command(int, char**)
{
    // One attribute block for each row that is not detection-only, followed by the notes once at
    // the end.
    for (const auto& row : updatealg_table)
        if (!(row.flags & UA_DETECTION_ONLY))
            updatealg_attr_write(&row, print_out);
    updatealg_notes_write(print_out);
    return 0;
}
