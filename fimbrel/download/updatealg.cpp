// The update-algorithm table and the two commands that print it.
#include "download/updatealg.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "report/report.h"

namespace {

const char* const prep_unload[] = {"Unload", nullptr};

constexpr unsigned ONEWRITE = UA_ONEWRITE, EOFIRMWARE = UA_EOFIRMWARE, RESETOFFSET = UA_RESETOFFSET,
                   FIXEDOFFSET = UA_FIXEDOFFSET, SEGOFS = UA_SEGOFS, DATAHDR = UA_DATAHDR, HEX = UA_HEX,
                   PREPEND48 = UA_PREPEND48, CFROEM = UA_CFROEM;

// Flag lines of the attribute block, in print order.
struct flag_text {
    unsigned bit;
    const char* name;
    const char* text;
};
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

enum : int { COLUMN = 12 };

void write_prep_line(const updatealg* row, ua_printer print)
{
    int written = 0;
    char text[160];
    if (row->ua_prepcmds == nullptr) {
        written = std::snprintf(text, sizeof text, "%*s(default)", 3, "");
    } else if (row->ua_prepcmds[0] == nullptr) {
        written = std::snprintf(text, sizeof text, "%*s(none)", 6, "");
    } else {
        written = std::snprintf(text, sizeof text, "   ");
        for (const char* const* c = row->ua_prepcmds; *c && written < int(sizeof text); ++c)
            written += std::snprintf(text + written, sizeof text - std::size_t(written), "\"%s\"%s", *c,
                                     c[1] ? ", " : "");
    }
    print("%s", text);
    if (written > COLUMN)
        print("\n%*s-- ", 11, "");
    else
        print("%*s", 14 - written, "");
    print("Pre-update preperation commands (ua_prepcmds)\n");
}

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

const updatealg updatealg_table[] = {
    {"standard", 1, 0, nullptr, EOFIRMWARE, 0x04, 0x05, 0x00, 0x000000, 0, 120, 0, 0, 0, 0, "*.{img,fmr,bin}"},
    {"belmark_qic3080", 2, 0, prep_unload, ONEWRITE, 0x00, 0x05, 0x00, 0x000000, 0, 45, 157696, 0, 0, 0, "*.fls"},
    {"belmark_travan", 3, 0, prep_unload, ONEWRITE, 0x00, 0x05, 0x00, 0x000000, 0, 45, 288768, 0, 0, 0, "*.fls"},
    {"belmark_tr7", 4, 0, prep_unload, CFROEM, 0x04, 0x05, 0x00, 0x000000, 0, 45, 0, 0, 0, 0, "*.dfi"},
    {"belmark_dds1", 5, 1, nullptr, CFROEM | PREPEND48 | HEX | SEGOFS | ONEWRITE, 0x00, 0x05, 0x20, 0x000000, 0,
     60, 262144, 0, 0, 0, "*.hex"},
    {"belmark_dds2_256k", 6, 1, nullptr, CFROEM | PREPEND48 | HEX | SEGOFS | ONEWRITE, 0x00, 0x05, 0x20,
     0x000000, 0, 60, 262144, 0, 0, 0, "*.{hex,bin}"},
    {"belmark_dds2_512k", 7, 1, nullptr, CFROEM | PREPEND48 | HEX | SEGOFS | EOFIRMWARE, 0x04, 0x07, 0x20,
     0x000000, 0, 60, 524288, 0, 0, 0, "*.bin"},
    {"belmark_dds3", 8, 1, nullptr, CFROEM | PREPEND48 | HEX | EOFIRMWARE, 0x04, 0x07, 0x00, 0x100000, 0, 60,
     524288, 0, 0, 0, "*.bin"},
    {"belmark_dds4", 9, 0, nullptr, CFROEM | RESETOFFSET | EOFIRMWARE, 0x04, 0x05, 0x00, 0x000000, 0, 60,
     655360, 0, 0, 0, "*.bin"},
    {"belmark_ait", 10, 2, nullptr, EOFIRMWARE, 0x02, 0x05, 0x00, 0x380000, 0, 45, 0, 262144, 524288, 0,
     "*.rom"},
    {"belmark_ultrium", 11, 3, nullptr, CFROEM | EOFIRMWARE, 0x04, 0x05, 0x00, 0x000000, 0, 120, 0, 1015808,
     1802240, 0, "*.img"},
    {"exabyte_mammoth", 12, 0, nullptr, 0, 0x07, 0x07, 0x00, 0x000000, 0, 121, 0, 0, 0, 256, "*.i"},
    {"exabyte_vxa", 13, 0, nullptr, 0, 0x04, 0x05, 0x00, 0x000000, 0, 121, 0, 0, 0, 0, "*.trb"},
    {"hp_ultrium", 14, 0, prep_unload, DATAHDR | RESETOFFSET | EOFIRMWARE, 0x04, 0x05, 0x01, 0x000000, 32768,
     120, 0, 0, 0, 0, "*.frm"},
    {"hp_library", 15, 0, nullptr, DATAHDR | FIXEDOFFSET, 0x04, 0x05, 0x01, 0x000000, 32768, 420, 0, 0, 0, 0,
     "*.fmr"},
    {"ibm_ultrium", 16, 0, nullptr, 0, 0x04, 0x05, 0x00, 0x000000, 0, 121, 1048576, 0, 0, 0, "*.ro"},
    {"ibm_library", 17, 0, nullptr, 0, 0x05, 0x05, 0x00, 0x000000, 32768, 121, 0, 0, 0, 0, "*.bin"},
    {"quantum_dlt", 18, 0, nullptr, EOFIRMWARE, 0x04, 0x05, 0x00, 0x000000, 0, 200, 0, 0, 0, 4096,
     "*.{img,image}"},
    {"quantum_dlt_8k", 19, 0, nullptr, EOFIRMWARE, 0x04, 0x05, 0x00, 0x000000, 8192, 200, 0, 0, 0, 8192,
     "*.{img,image}"},
    {"adic_faststor", 20, 0, nullptr, ONEWRITE, 0x00, 0x05, 0x00, 0x000000, 0, 200, 63488, 0, 0, 0, "*.fmr"},
};
const std::size_t updatealg_count = sizeof updatealg_table / sizeof updatealg_table[0];

const updatealg* updatealg_find(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (const auto& row : updatealg_table)
        if (strcasecmp(row.name, name) == 0)
            return &row;
    return nullptr;
}

long updatealg_transfer_size(const updatealg* row)
{
    if ((row->flags & UA_ONEWRITE) && row->ua_image_fixedsize != 0)
        return row->ua_image_fixedsize;
    return row->ua_wrbuf_size != 0 ? row->ua_wrbuf_size : 4096;
}

bool needs_dos(const updatealg* row)
{
    return row != nullptr && (row->flags & UA_ONEWRITE) && row->ua_image_fixedsize > 65535;
}

void updatealg_attr_write(const updatealg* row, ua_printer print)
{
    print("%s%s\n", row->name, (row->flags & UA_DETECTION_ONLY) ? " -- For Detection (not Update)" : "");
    for (std::size_t i = std::strlen(row->name); i > 0; --i)
        print("-");
    print("\n");
    for (const auto& flag : flag_texts)
        if (row->flags & flag.bit)
            print("%*s  %s\n", COLUMN, flag.name, flag.text);

    long transfer = updatealg_transfer_size(row);
    if (row->ua_image_fixedsize != 0 && row->ua_image_fixedsize != transfer)
        print("%*ld  Fixed firmware image size (ua_image_fixedsize)\n", COLUMN, row->ua_image_fixedsize);
    if (row->ua_image_minsize != 0)
        print("%*ld  Minimum firmware image size (ua_image_minsize)\n", COLUMN, row->ua_image_minsize);
    if (row->ua_image_maxsize != 0)
        print("%*ld  Maximum firmware image size (ua_image_maxsize)\n", COLUMN, row->ua_image_maxsize);
    if (row->ua_image_pagesize != 0)
        print("%*ld  Firmware must be a multiple of page size (ua_image_pagesize)\n", COLUMN,
              row->ua_image_pagesize);
    print("%*d  Signature verification: 0=None (ua_fw_signature)\n", COLUMN, row->ua_fw_signature);

    write_prep_line(row, print);

    if (!(row->flags & UA_ONEWRITE))
        print("%*s0x%02x  Write Buffer Mode for multiple transfers (ua_wrbuf_mode_multi)\n", 8, "",
              row->ua_wrbuf_mode_multi);
    print("%*s0x%02x  Write Buffer Mode for final command (ua_wrbuf_mode_final)\n", 8, "", row->ua_wrbuf_mode_final);
    print("%*s0x%02x  Write Buffer Buffer ID (ua_wrbuf_bufid)\n", 8, "", row->ua_wrbuf_bufid);
    print("%*s0x%06lx  Initial Write Buffer Offset value (ua_wrbuf_offset)\n", 4, "", row->ua_wrbuf_offset);
    print("%*ld  Write Buffer image transfer size (ua_wrbuf_size)\n", COLUMN, transfer);
    print("%*d  Seconds to delay before device access (ua_wrbuf_seconds)\n", COLUMN, row->ua_wrbuf_seconds);
    print("\n");
}

void updatealg_notes_write(ua_printer print)
{
    print("Notes\n-----\n   (default)  Pre-update preperation commands:\n"
          "              Tape:    \"Unload\"\n"
          "              Changer: \"NoOp\" (i.e., none)\n\n");
}

int updatealg_list_command(int, char**)
{
    for (const auto& row : updatealg_table)
        if (!(row.flags & UA_DETECTION_ONLY))
            out_printf("%s\n", row.name);
    return 0;
}

int updatealg_attr_command(int, char**)
{
    for (const auto& row : updatealg_table)
        if (!(row.flags & UA_DETECTION_ONLY))
            updatealg_attr_write(&row, print_out);
    updatealg_notes_write(print_out);
    return 0;
}
