// The compiled-in update algorithms: how each kind of device takes its
// firmware image (WRITE BUFFER modes, buffer id, offsets, sizes, image rules).
#pragma once

#include <cstddef>

enum : unsigned {
    UA_ONEWRITE = 0x004,
    UA_EOFIRMWARE = 0x008,
    UA_RESETOFFSET = 0x010,
    UA_FIXEDOFFSET = 0x020,
    UA_SEGOFS = 0x040,
    UA_DATAHDR = 0x080,
    UA_HEX = 0x100,
    UA_PREPEND48 = 0x200,
    UA_CFROEM = 0x400,
    UA_DETECTION_ONLY = 0x800,
};

// Signature tests on the first image bytes.
enum : int { SIG_NONE = 0, SIG_EA_FIRST = 1, SIG_0E00 = 2, SIG_EA_FOURTH = 3 };

struct updatealg {
    const char* name;
    int id;
    int ua_fw_signature;
    const char* const* ua_prepcmds;   // nullptr = the default of update_prepare
    unsigned flags;
    unsigned ua_wrbuf_mode_multi;
    unsigned ua_wrbuf_mode_final;
    unsigned ua_wrbuf_bufid;
    unsigned long ua_wrbuf_offset;
    long ua_wrbuf_size;               // 0 = 4096
    int ua_wrbuf_seconds;
    long ua_image_fixedsize;          // 0 = any
    long ua_image_minsize;
    long ua_image_maxsize;
    long ua_image_pagesize;
    const char* manual_file_pattern;
};

extern const updatealg updatealg_table[];
extern const std::size_t updatealg_count;

// First row whose name equals `name` ignoring case, or nullptr.
const updatealg* updatealg_find(const char* name);
// Bytes per WRITE BUFFER command.
long updatealg_transfer_size(const updatealg* row);
// The row writes one image of more than 65535 bytes in a single command,
// which only the DOS build can do.
bool needs_dos(const updatealg* row);

using ua_printer = void (*)(const char* format, ...);
// The attribute block of one row, and the notes after the last row.
void updatealg_attr_write(const updatealg* row, ua_printer print);
void updatealg_notes_write(ua_printer print);

// Sub-commands.
int updatealg_list_command(int argc, char** argv);
int updatealg_attr_command(int argc, char** argv);
