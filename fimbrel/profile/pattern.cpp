// Pattern matching: list splitting, brace expansion and the anchored
// wildcard match of one expanded pattern.
#include "profile/pattern.h"

#include <cstring>

#include "report/report.h"

namespace {

char fold_char(char c, unsigned options)
{
    if ((options & PO_SLASH) && c == '\\')
        c = '/';
    if ((options & PO_FOLD) && c >= 'A' && c <= 'Z')
        c = char(c - 'A' + 'a');
    return c;
}

bool is_escape(const char* p, unsigned options)
{
    return (options & PO_ESCAPE) && p[0] == '`' && p[1] != '\0';
}

// Class members are single characters or ranges "a-z"; a final '-' is literal.
bool class_contains(const char* open, std::size_t length, char c, unsigned options)
{
    const char* m = open + 1;
    const char* end = open + length - 1;
    char want = fold_char(c, options);
    while (m < end) {
        if (m + 2 < end && m[1] == '-') {
            char lo = fold_char(m[0], options);
            char hi = fold_char(m[2], options);
            if (want >= lo && want <= hi)
                return true;
            // Folding lowers the text character; an upper-case range still
            // has to accept it.
            if ((options & PO_FOLD) && c >= m[0] && c <= m[2])
                return true;
            m += 3;
        } else {
            if (fold_char(*m, options) == want)
                return true;
            ++m;
        }
    }
    return false;
}

bool match_here(const char* p, const char* t, unsigned options)
{
    for (;;) {
        if (*p == '\0')
            return *t == '\0';
        if (is_escape(p, options)) {
            if (*t == '\0' || fold_char(p[1], options) != fold_char(*t, options))
                return false;
            p += 2;
            ++t;
            continue;
        }
        if (*p == '*' && (options & PO_ANYRUN)) {
            while (*p == '*')
                ++p;
            if (*p == '\0')
                return true;
            for (const char* from = t;; ++from) {
                if (match_here(p, from, options))
                    return true;
                if (*from == '\0')
                    return false;
            }
        }
        if (*p == '?' && (options & PO_ANYONE)) {
            if (*t == '\0')
                return false;
            ++p;
            ++t;
            continue;
        }
        if (*p == '[' && (options & PO_CLASS)) {
            std::size_t length = pattern_class_length(p);
            if (length != 0) {
                if (*t == '\0' || !class_contains(p, length, *t, options))
                    return false;
                p += length;
                ++t;
                continue;
            }
        }
        if (*t == '\0' || fold_char(*p, options) != fold_char(*t, options))
            return false;
        ++p;
        ++t;
    }
}

// Length of the element at p (escape pair, class or one character).
std::size_t element_length(const char* p, unsigned options)
{
    if (is_escape(p, options))
        return 2;
    if (*p == '[' && (options & PO_CLASS)) {
        std::size_t length = pattern_class_length(p);
        if (length != 0)
            return length;
    }
    return 1;
}

struct brace_group {
    const char* open;     // the '{'
    const char* close;    // the matching '}', or nullptr
    bool has_comma;       // a comma at depth 1
    bool has_nested;      // a nested group
};

brace_group scan_group(const char* open, unsigned options)
{
    brace_group group{open, nullptr, false, false};
    int depth = 1;
    const char* p = open + 1;
    while (*p != '\0') {
        if (*p == '{' && !is_escape(p, options)) {
            ++depth;
            group.has_nested = true;
        } else if (*p == '}') {
            if (--depth == 0) {
                group.close = p;
                return group;
            }
        } else if (*p == ',' && depth == 1) {
            group.has_comma = true;
        }
        p += element_length(p, options);
    }
    return group;
}

int expand_braces(const char* pattern, unsigned options, pattern_action action, void* context);

// Expands each alternative of the group at `group` in `pattern`.
int expand_group(const char* pattern, const brace_group& group, unsigned options,
                 pattern_action action, void* context)
{
    std::size_t prefix = std::size_t(group.open - pattern);
    const char* rest = group.close + 1;
    int total = 0;
    const char* alt = group.open + 1;
    int depth = 0;
    for (const char* p = alt;; p += element_length(p, options)) {
        bool at_end = p == group.close;
        if (!at_end) {
            if (*p == '{' && !is_escape(p, options))
                ++depth;
            else if (*p == '}')
                --depth;
        }
        if (at_end || (*p == ',' && depth == 0)) {
            char expanded[PATTERN_MAX + 1];
            std::size_t alt_length = std::size_t(p - alt);
            std::memcpy(expanded, pattern, prefix);
            std::memcpy(expanded + prefix, alt, alt_length);
            std::strcpy(expanded + prefix + alt_length, rest);
            int result = expand_braces(expanded, options, action, context);
            if (result < 0)
                return result;
            total += result;
            if (at_end)
                return total;
            alt = p + 1;
        }
    }
}

int expand_braces(const char* pattern, unsigned options, pattern_action action, void* context)
{
    if (options & PO_BRACES) {
        for (const char* p = pattern; *p != '\0'; p += element_length(p, options)) {
            if (*p != '{')
                continue;
            brace_group group = scan_group(p, options);
            if (group.close == nullptr) {
                if (group.has_comma || group.has_nested)
                    return set_program_error(PE_UNBALANCED_BRACE);
                continue;   // a lone '{' is literal
            }
            if (!group.has_comma)
                continue;   // "{x}" is literal text; groups inside it still expand
            return expand_group(pattern, group, options, action, context);
        }
    }
    return action(pattern, context);
}

int expand_one(const char* pattern, std::size_t length, unsigned options, pattern_action action,
               void* context)
{
    if (length > PATTERN_MAX)
        return set_program_error(PE_PATTERN_TOO_LONG);
    char copy[PATTERN_MAX + 1];
    std::memcpy(copy, pattern, length);
    copy[length] = '\0';
    return expand_braces(copy, options, action, context);
}

struct match_context {
    const char* text;
    unsigned options;
};

int match_action(const char* expanded, void* context)
{
    auto* m = static_cast<match_context*>(context);
    return pattern_match_one(expanded, m->text, m->options);
}

}  // namespace

std::size_t pattern_class_length(const char* p)
{
    if (p[0] != '[' || p[1] == ']' || p[1] == '\0')
        return 0;
    const char* close = std::strchr(p + 1, ']');
    return close ? std::size_t(close - p) + 1 : 0;
}

char pattern_class_smallest(const char* p)
{
    const char* end = p + pattern_class_length(p) - 1;
    char smallest = p[1];
    for (const char* m = p + 1; m < end;) {
        if (m[0] < smallest)
            smallest = m[0];
        m += (m + 2 < end && m[1] == '-') ? 3 : 1;   // a range counts by its low end
    }
    return smallest;
}

int pattern_expand(const char* pattern, unsigned options, pattern_action action, void* context)
{
    if (!(options & PO_LIST))
        return expand_one(pattern, std::strlen(pattern), options, action, context);
    int total = 0;
    const char* part = pattern;
    for (const char* p = pattern;; ++p) {
        if (is_escape(p, options)) {
            ++p;
            continue;
        }
        if (*p == ';' || *p == '\0') {
            int result = expand_one(part, std::size_t(p - part), options, action, context);
            if (result < 0)
                return result;
            total += result;
            if (*p == '\0')
                return total;
            part = p + 1;
        }
    }
}

int pattern_match_one(const char* pattern, const char* text, unsigned options)
{
    return match_here(pattern, text, options) ? 1 : 0;
}

int pmatch_opts(const char* pattern, const char* text, unsigned options)
{
    match_context context{text, options};
    return pattern_expand(pattern, options, match_action, &context);
}

int pmatch(const char* pattern, const char* text) { return pmatch_opts(pattern, text, PO_TEXT); }

int pmatch_hex(const char* pattern, const char* text) { return pmatch_opts(pattern, text, PO_HEX); }

int pmatch_file(const char* pattern, const char* text) { return pmatch_opts(pattern, text, PO_FILE); }
