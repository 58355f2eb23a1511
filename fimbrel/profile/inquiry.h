// Standard-inquiry identities: InquiryStd patterns, hexadecimal patterns,
// "offset:" fields of the identification keys and the device classes.
#pragma once

#include <cstddef>

enum : int { INQ_TYPE_TAPE = 1, INQ_TYPE_CHANGER = 8 };
enum : std::size_t { INQ_IDENTITY_LENGTH = 28, INQ_STD_LENGTH = 36, INQ_BUILD_MAX = 255 };
// A hexadecimal pattern holds at most this many digits (255 bytes).
constexpr std::size_t HEX_PATTERN_MAX = 510;

// The 28 identity characters (inquiry bytes 8-35 up to the first zero byte,
// blank padded) into out, which holds 29 bytes.
char* inquiry_identity(const unsigned char* inquiry, char* out);

// Matches an InquiryStd against standard inquiry data ("Tape:" or "Changer:"
// and the 28 identity characters); 0 for any other device type.
int inquiry_std_match(const char* pattern, const unsigned char* inquiry);

// Checks every alternative of an InquiryStd; with a buffer the first one is
// also turned into inquiry bytes (*length receives their count). Returns the
// number of alternatives, or -1 with the program error set. Without a buffer
// (the load-time check) a malformed pattern is fatal; a wrong length always is.
int inquiry_std_build(const char* pattern, unsigned char* result = nullptr, std::size_t size = 0,
                      std::size_t* length = nullptr);

// Checks each alternative of a hexadecimal pattern; a bad character or a
// pattern longer than 510 digits is fatal. Returns the number of alternatives
// or -1 with the program error set.
int hex_pattern_check(const char* pattern);

// Identification data matching from a byte offset (an offset at or past the
// end compares with an empty text). ASCII: the characters up to the first
// zero byte, text set. Hex: two upper-case digits per byte, hex set.
int match_ascii_data(const char* pattern, const unsigned char* data, std::size_t length, std::size_t offset);
int match_hex_data(const char* pattern, const unsigned char* data, std::size_t length, std::size_t offset);

// Reads "number:" at *cursor and moves past the colon: 0-254, or -1.
int field_number(const char** cursor);

// Device classes.
struct tclass {
    int id;
    const char* name;
    const char* pattern;
};
extern const tclass tclass_table[];
extern const std::size_t tclass_count;

// The class of a device from its standard inquiry data (length bytes), or
// nullptr with the reason in the log.
const tclass* get_tclassp(const unsigned char* inquiry, std::size_t length);
