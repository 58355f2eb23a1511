// InquiryStd parsing and matching, hexadecimal pattern checks and the device
// class table.
#include "profile/inquiry.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "console/textutil.h"
#include "profile/pattern.h"
#include "report/decode.h"
#include "report/report.h"

namespace {

// Names checked against inquiry bytes 8-15 by vendor_known, each compared without case through
// prefix_equal_nocase; an identity whose vendor matches none of them is given no class.
const char* const known_vendors[] = {
    "LOMBARD", "KELDER", "BELMARK", "ORVANDEL", "TANDBERG", "ATL",
    "BNCHMARK", "QUANTUM", "EXABYTE", "HP", "IBM",
};

struct device_type_prefix {
    const char* name;
    int type;
};
const device_type_prefix type_prefixes[] = {{"Tape", INQ_TYPE_TAPE}, {"Changer", INQ_TYPE_CHANGER}};

// Needs both the equal length and the case-free prefix test, so the part before the colon must be
// the whole type name: "tape" and "CHANGER" match, "Tapes" does not.
int type_from_prefix(const char* text, std::size_t length)
{
    for (const auto& prefix : type_prefixes)
        if (std::strlen(prefix.name) == length && prefix_equal_nocase(text, prefix.name))
            return prefix.type;
    return -1;
}

// State carried through pattern_expand into build_action, once for each expanded alternative.
struct build_context {
    const char* pattern;        // as written, for messages
    unsigned char* result;      // first alternative's bytes, or nullptr
    std::size_t size;
    // When not null, receives the count of bytes copied into result.
    std::size_t* length;
    // Counts the alternatives seen so far; only the call that finds it at 0 fills result.
    int alternatives;
};

// Position of the first unescaped ':' or nullptr.
const char* find_colon(const char* p)
{
    // A backquote skips the character after it, so "`:" is never taken as the separator.
    for (; *p != '\0'; ++p) {
        if (*p == '`' && p[1] != '\0')
            ++p;
        else if (*p == ':')
            return p;
    }
    return nullptr;
}

int build_action(const char* expanded, void* context_ptr)
{
    auto* context = static_cast<build_context*>(context_ptr);
    const char* colon = find_colon(expanded);
    int type = colon ? type_from_prefix(expanded, std::size_t(colon - expanded)) : -1;
    // A missing colon also gives -1 here, so colon is non-null by the time colon[1] is read.
    if (type < 0)
        return set_program_error(PE_INQSTD_TYPE);
    if (colon[1] == '\0')
        return set_program_error(PE_INQSTD_EMPTY);

    unsigned char bytes[INQ_BUILD_MAX] = {};
    bytes[0] = static_cast<unsigned char>(type);
    // Identity characters start at byte 8; bytes 1-3 and 5-7 stay zero.
    std::size_t position = 8;
    // Positions past the buffer are still counted but not stored, so an overlong pattern yields an
    // exact length for the message below.
    auto add = [&](char c) {
        if (position < INQ_BUILD_MAX)
            bytes[position] = static_cast<unsigned char>(c);
        ++position;
    };
    for (const char* p = colon + 1; *p != '\0';) {
        if (*p == '`' && p[1] != '\0') {
            add(p[1]);
            p += 2;
        } else if (*p == '*') {
            ++p;
        } else if (*p == '?') {
            add(position == 33 ? '.' : '0');
            ++p;
        } else if (std::size_t n = pattern_class_length(p); n != 0) {
            // A class stands for its smallest member, e.g. "[23]" becomes '2'.
            add(pattern_class_smallest(p));
            p += n;
        } else {
            add(*p++);
        }
    }
    // Byte 4 gets the count of bytes after it; a full 28-character identity ends at 36, giving 31.
    bytes[4] = static_cast<unsigned char>(position < INQ_BUILD_MAX ? position - 5 : INQ_BUILD_MAX - 5);
    // A full identity is 28 characters; "Tape:ABC" ends at 11 and is reported as "Pattern length
    // 3".
    if (position != INQ_STD_LENGTH)
        err_report(RF_PROFILE | EXIT_ERROR, "InquiryStd \"%s\": Pattern length %d: Expected 28",
                   context->pattern, int(position - 8));
    // Later alternatives are only checked; the copy is clipped to both the bytes built and the
    // caller's size.
    if (context->alternatives++ == 0 && context->result != nullptr) {
        std::size_t count = position < INQ_BUILD_MAX ? position : INQ_BUILD_MAX;
        if (count > context->size)
            count = context->size;
        std::memcpy(context->result, bytes, count);
        if (context->length)
            *context->length = count;
    }
    return 1;
}

struct hex_context {
    const char* pattern;
};

int hex_action(const char* expanded, void* context_ptr)
{
    auto* context = static_cast<hex_context*>(context_ptr);
    std::size_t digits = 0;
    // Each pattern element turns into one character the same way build_action does, and that
    // character must be a hex digit; '*' adds none.
    for (const char* p = expanded; *p != '\0';) {
        char c;
        if (*p == '*') {
            ++p;
            continue;
        }
        if (*p == '`' && p[1] != '\0') {
            c = p[1];
            p += 2;
        } else if (*p == '?') {
            c = '0';
            ++p;
        } else if (std::size_t n = pattern_class_length(p); n != 0) {
            c = pattern_class_smallest(p);
            p += n;
        } else {
            c = *p++;
        }
        if (++digits > HEX_PATTERN_MAX)
            err_report(RF_PROFILE | EXIT_ERROR, "\"%s\": Pattern length exceeds 2*255", context->pattern);
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            err_report(RF_PROFILE | EXIT_ERROR, "\"%s\": '%c': Invalid character in hex pattern",
                       context->pattern, c);
    }
    return 1;
}

bool vendor_known(const unsigned char* inquiry)
{
    char vendor[9];
    // Vendor bytes 8-15 are copied and terminated so they can be compared as text.
    std::memcpy(vendor, inquiry + 8, 8);
    vendor[8] = '\0';
    for (const char* name : known_vendors)
        if (prefix_equal_nocase(vendor, name))
            return true;
    return false;
}

}  // namespace

// get_tclassp tries these in order and takes the first match, so an earlier entry wins when two
// patterns fit one identity.
const tclass tclass_table[] = {
    {1, "Travan ", "Tape:{{KELDER ,Belmark,BELMARK} {WRXN,PLV,PLK,HLK},TANDBERG {DQ,JW}}*"},
    {2, "DAT ", "{Tape,Changer}:{{BELMARK,LOMBARD} {615,693,IBM,Marten,DAT},IBM     DDS}*"},
    {3, "AIT ", "Tape:BELMARK AIT*"},
    {4, "Mammoth ", "Tape:{EXABYTE {EXB-8900,Mammoth2},IBM     VXA}*"},
    {5, "DLT ", "Tape:{{QUANTUM,Quantum} {DLT,SuperDLT,SDLT},BNCHMARKDLT,IBM     VS160}*"},
    {6, "Ultrium ", "Tape:{IBM    ,HP     ,BELMARK} {ULT,Ult}*"},
    {7, "ATL Library ", "Changer:{ATL     L?00,QUANTUM Powerstor L?00,IBM     {3447,3607[12]6X,4560SLX}}*"},
    {8, "HP Library ", "Changer:{HP      C7{145,200} ,IBM     ULT3581}*"},
    {9, "IBM Library ", "Changer:IBM     ULT358[23]*"},
};
const std::size_t tclass_count = sizeof tclass_table / sizeof tclass_table[0];

char* inquiry_identity(const unsigned char* inquiry, char* out)
{
    std::size_t n = 0;
    // Copying stops at the first zero byte and the rest is blank padded, so a short identity still
    // gives exactly 28 characters.
    while (n < INQ_IDENTITY_LENGTH && inquiry[8 + n] != 0) {
        out[n] = static_cast<char>(inquiry[8 + n]);
        ++n;
    }
    while (n < INQ_IDENTITY_LENGTH)
        out[n++] = ' ';
    out[n] = '\0';
    return out;
}

int inquiry_std_match(const char* pattern, const unsigned char* inquiry)
{
    // Only the low 5 bits of byte 0 are taken as the device type.
    unsigned type = inquiry[0] & 0x1F;
    if (type != INQ_TYPE_TAPE && type != INQ_TYPE_CHANGER)
        return 0;
    char identity[INQ_IDENTITY_LENGTH + 1];
    char text[64];
    // The text has the same "Type:identity" form the tclass_table patterns are written in.
    std::snprintf(text, sizeof text, "%s:%s", builtin_device_type_name(type),
                  inquiry_identity(inquiry, identity));
    return pmatch(pattern, text);
}

int inquiry_std_build(const char* pattern, unsigned char* result, std::size_t size, std::size_t* length)
{
    build_context context{pattern, result, size, length, 0};
    int n = pattern_expand(pattern, PO_TEXT, build_action, &context);
    // Without a buffer this is the load-time check, where a malformed pattern is reported as fatal
    // instead of returned.
    if (n < 0 && result == nullptr)
        err_report(RF_PROFILE | EK_PROGRAM | EXIT_ERROR, "InquiryStd \"%s\"", pattern);
    return n;
}

int hex_pattern_check(const char* pattern)
{
    hex_context context{pattern};
    return pattern_expand(pattern, PO_HEX, hex_action, &context);
}

int match_ascii_data(const char* pattern, const unsigned char* data, std::size_t length, std::size_t offset)
{
    char text[INQ_BUILD_MAX + 1] = "";
    std::size_t n = 0;
    // Characters are taken from the offset to the first zero byte, at most 255; an offset at or
    // past the end gives an empty text.
    for (std::size_t i = offset; i < length && data[i] != 0 && n < INQ_BUILD_MAX; ++i)
        text[n++] = static_cast<char>(data[i]);
    text[n] = '\0';
    return pmatch(pattern, text);
}

int match_hex_data(const char* pattern, const unsigned char* data, std::size_t length, std::size_t offset)
{
    char text[2 * INQ_BUILD_MAX + 1] = "";
    if (offset < length) {
        // At most 255 bytes are turned into hex, two digits each, which fits the 511-byte text.
        std::size_t n = length - offset < INQ_BUILD_MAX ? length - offset : INQ_BUILD_MAX;
        hex_text(data + offset, n, text, sizeof text);
    }
    return pmatch_hex(pattern, text);
}

int field_number(const char** cursor)
{
    long value = 0;
    const char* end = nullptr;
    if (parse_signed_number(skip_blanks(*cursor), &value, &end) != 0)
        return -1;
    end = skip_blanks(end);
    // The number must be followed, after blanks, by a colon; negative values and values of 255 or
    // more give -1 and leave the cursor unmoved.
    if (*end != ':' || value < 0 || value >= 255)
        return -1;
    *cursor = end + 1;
    return int(value);
}

const tclass* get_tclassp(const unsigned char* inquiry, std::size_t length)
{
    const char* reason = nullptr;
    // Byte 4 must be at least 31 so bytes 8-35 hold the whole identity.
    if (length < INQ_STD_LENGTH || inquiry[4] <= 30)
        reason = "Device name unavaliable";
    else if (inquiry[0] != INQ_TYPE_TAPE && inquiry[0] != INQ_TYPE_CHANGER)
        reason = "Not a tape device";
    else if (!vendor_known(inquiry))
        reason = "Unrecognized manufacturer";
    else {
        for (std::size_t i = 0; i < tclass_count; ++i) {
            int result = inquiry_std_match(tclass_table[i].pattern, inquiry);
            if (result > 0)
                return &tclass_table[i];
            // A pattern error is logged and the search goes on with the next class.
            if (result < 0)
                log_printf("%s: tclass %d: \"%s\": %s\n", "get_tclassp", tclass_table[i].id,
                           tclass_table[i].pattern, err_detail(EK_PROGRAM));
        }
        reason = "Unrecognized model";
    }
    char identity[INQ_IDENTITY_LENGTH + 1] = "";
    // The identity is read only when all 36 bytes are there; otherwise the log shows blanks.
    if (length >= INQ_STD_LENGTH)
        inquiry_identity(inquiry, identity);
    log_printf("%s: pdt=0x%02x [%-28.28s]: %s\n", "get_tclassp", length > 0 ? inquiry[0] : 0, identity,
               reason);
    return nullptr;
}
