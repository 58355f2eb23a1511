// Pattern matching: list splitting, brace expansion (for the file search)
// and matching in time bounded by the pattern and the text.
#include "profile/pattern.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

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

int add_counts(int a, int b)
{
    return a > INT_MAX - b ? INT_MAX : a + b;
}

// Matching without expanding: the pattern is read once, left to right, and
// for each way of choosing brace alternatives so far the matcher keeps the
// set of text positions that prefix can have reached. Choices that reach the
// same set are merged and counted, so the work grows with the pattern and
// the text, not with the number of expansions, and '*' needs no
// backtracking. The count is the number of expansions that match.
class brace_matcher {
public:
    brace_matcher(const char* text, unsigned options)
        : text_(text), length_(std::strlen(text)), words_(length_ / 64 + 1), options_(options)
    {
    }

    int count(const char* pattern)
    {
        position_set start(words_, 0);
        start[0] = 1;
        reach_map reached{{start, 1}};
        if (run(pattern, pattern + std::strlen(pattern), reached) < 0)
            return -1;
        unsigned long long total = 0;
        for (const auto& [positions, ways] : reached) {
            if (positions[length_ / 64] >> (length_ % 64) & 1)
                total = saturated(total + ways);
        }
        return total > INT_MAX ? INT_MAX : static_cast<int>(total);
    }

private:
    using position_set = std::vector<std::uint64_t>;   // bit i: i text characters matched
    using reach_map = std::map<position_set, unsigned long long>;

    static constexpr unsigned long long COUNT_LIMIT = 1ULL << 62;

    const char* text_;
    std::size_t length_;
    std::size_t words_;
    unsigned options_;

    static unsigned long long saturated(unsigned long long n) { return n > COUNT_LIMIT ? COUNT_LIMIT : n; }

    static void add(reach_map& into, position_set&& positions, unsigned long long ways)
    {
        for (std::uint64_t word : positions) {
            if (word != 0) {
                unsigned long long& slot = into[std::move(positions)];
                slot = saturated(slot + ways);
                return;
            }
        }
    }

    // Positions after one character that passes `accepts`.
    template <typename Accepts>
    reach_map step(const reach_map& reached, Accepts accepts) const
    {
        position_set mask(words_, 0);
        for (std::size_t i = 0; i < length_; ++i) {
            if (accepts(text_[i]))
                mask[(i + 1) / 64] |= std::uint64_t(1) << ((i + 1) % 64);
        }
        reach_map next;
        for (const auto& [positions, ways] : reached) {
            position_set moved(words_, 0);
            std::uint64_t carry = 0;
            for (std::size_t w = 0; w < words_; ++w) {
                moved[w] = ((positions[w] << 1) | carry) & mask[w];
                carry = positions[w] >> 63;
            }
            add(next, std::move(moved), ways);
        }
        return next;
    }

    // Every position from the first reached one on.
    reach_map any_run(const reach_map& reached) const
    {
        reach_map next;
        for (const auto& [positions, ways] : reached) {
            position_set from(words_, 0);
            std::size_t first = 0;
            while (!(positions[first / 64] >> (first % 64) & 1))
                ++first;
            for (std::size_t i = first; i <= length_; ++i)
                from[i / 64] |= std::uint64_t(1) << (i % 64);
            add(next, std::move(from), ways);
        }
        return next;
    }

    // Matches pattern[p, end) after `reached`, which it replaces; -1 on a
    // pattern error.
    int run(const char* p, const char* end, reach_map& reached)
    {
        while (p < end && !reached.empty()) {
            if (*p == '{' && (options_ & PO_BRACES)) {
                brace_group group = scan_group(p, options_);
                if (group.close == nullptr && (group.has_comma || group.has_nested))
                    return set_program_error(PE_UNBALANCED_BRACE);
                if (group.close != nullptr && group.has_comma) {
                    if (alternatives(group, reached) < 0)
                        return -1;
                    p = group.close + 1;
                    continue;
                }
                // "{x}" and a lone '{' are literal text; groups inside still count.
            }
            const std::size_t length = element_length(p, options_);
            const unsigned options = options_;
            if (is_escape(p, options)) {
                const char want = fold_char(p[1], options);
                reached = step(reached, [&](char c) { return fold_char(c, options) == want; });
            } else if (*p == '*' && (options & PO_ANYRUN)) {
                reached = any_run(reached);
            } else if (*p == '?' && (options & PO_ANYONE)) {
                reached = step(reached, [](char) { return true; });
            } else if (*p == '[' && (options & PO_CLASS) && length > 1) {
                reached = step(reached, [&](char c) { return class_contains(p, length, c, options); });
            } else {
                const char want = fold_char(*p, options);
                reached = step(reached, [&](char c) { return fold_char(c, options) == want; });
            }
            p += length;
        }
        // Errors further on count even when nothing matches any more.
        return p < end ? check_rest(p, end) : 0;
    }

    int alternatives(const brace_group& group, reach_map& reached)
    {
        reach_map joined;
        const char* alt = group.open + 1;
        int depth = 0;
        for (const char* p = alt;; p += element_length(p, options_)) {
            const bool at_end = p == group.close;
            if (!at_end) {
                if (*p == '{')
                    ++depth;
                else if (*p == '}')
                    --depth;
            }
            if (at_end || (*p == ',' && depth == 0)) {
                reach_map branch = reached;
                if (run(alt, p, branch) < 0)
                    return -1;
                for (auto& [positions, ways] : branch) {
                    unsigned long long& slot = joined[positions];
                    slot = saturated(slot + ways);
                }
                if (at_end)
                    break;
                alt = p + 1;
            }
        }
        reached = std::move(joined);
        return 0;
    }

    int check_rest(const char* p, const char* end) const
    {
        while (p < end) {
            if (*p == '{' && (options_ & PO_BRACES)) {
                brace_group group = scan_group(p, options_);
                if (group.close == nullptr && (group.has_comma || group.has_nested))
                    return set_program_error(PE_UNBALANCED_BRACE);
            }
            p += element_length(p, options_);
        }
        return 0;
    }
};

// Only literal characters and '?': what most identification keys are.
bool is_plain(const char* pattern, unsigned options)
{
    for (const char* p = pattern; *p != '\0'; ++p) {
        if ((*p == '`' && (options & PO_ESCAPE)) || (*p == '[' && (options & PO_CLASS)) ||
            (*p == '*' && (options & PO_ANYRUN)) || (*p == '{' && (options & PO_BRACES)))
            return false;
    }
    return true;
}

// A plain pattern has one expansion and matches position by position; this
// spares the general matcher's sets, which a status run over many devices
// and sections would build for every pair.
int plain_match(const char* pattern, const char* text, unsigned options)
{
    for (; *pattern != '\0'; ++pattern, ++text) {
        if (*text == '\0')
            return 0;
        if (!(*pattern == '?' && (options & PO_ANYONE)) && fold_char(*pattern, options) != fold_char(*text, options))
            return 0;
    }
    return *text == '\0' ? 1 : 0;
}

int count_matches(const char* pattern, const char* text, unsigned options)
{
    if (is_plain(pattern, options))
        return plain_match(pattern, text, options);
    return brace_matcher(text, options).count(pattern);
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

// Patterns of a list (PO_LIST: ';' separates them, "`;" does not), each
// handed to part(start, length); the results add up, a negative one stops.
template <typename Part>
int each_list_part(const char* pattern, unsigned options, Part part)
{
    if (!(options & PO_LIST))
        return part(pattern, std::strlen(pattern));
    int total = 0;
    const char* start = pattern;
    for (const char* p = pattern;; ++p) {
        if (is_escape(p, options)) {
            ++p;
            continue;
        }
        if (*p == ';' || *p == '\0') {
            int result = part(start, std::size_t(p - start));
            if (result < 0)
                return result;
            total = add_counts(total, result);
            if (*p == '\0')
                return total;
            start = p + 1;
        }
    }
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
    return each_list_part(pattern, options, [&](const char* part, std::size_t length) {
        return expand_one(part, length, options, action, context);
    });
}

int pattern_match_one(const char* pattern, const char* text, unsigned options)
{
    return count_matches(pattern, text, options & ~PO_BRACES) > 0 ? 1 : 0;
}

int pmatch_opts(const char* pattern, const char* text, unsigned options)
{
    return each_list_part(pattern, options, [&](const char* part, std::size_t length) {
        if (length > PATTERN_MAX)
            return set_program_error(PE_PATTERN_TOO_LONG);
        char copy[PATTERN_MAX + 1];
        std::memcpy(copy, part, length);
        copy[length] = '\0';
        return count_matches(copy, text, options);
    });
}

int pmatch(const char* pattern, const char* text) { return pmatch_opts(pattern, text, PO_TEXT); }

int pmatch_hex(const char* pattern, const char* text) { return pmatch_opts(pattern, text, PO_HEX); }

int pmatch_file(const char* pattern, const char* text) { return pmatch_opts(pattern, text, PO_FILE); }
