// findunique: walks the directories named by a file pattern, component by
// component, in name order so that "the first match" is stable.
#include "profile/findfile.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "console/dir.h"
#include "console/textutil.h"
#include "profile/pattern.h"
#include "report/report.h"

namespace {

// Found paths are opened by the C library, so they carry the separator the
// system understands whatever the pattern used.
constexpr char native_separator = PATH_SEPARATOR;

struct find_context {
    char* found;
    int count;
};

struct listed_entry {
    std::string name;
    bool directory;
};

// Entries of `directory` that match `component`, sorted by name.
std::vector<listed_entry> matching_entries(const char* directory, const std::string& component)
{
    std::vector<listed_entry> matches;
    dir_search* search = dir_open(*directory ? directory : ".");
    if (search == nullptr)
        return matches;
    bool dot_ok = !component.empty() && component[0] == '.';
    while (const dir_entry* entry = dir_read(search)) {
        if (entry->name[0] == '.' && !dot_ok)
            continue;
        if (pattern_match_one(component.c_str(), entry->name, PO_FILE))
            matches.push_back({entry->name, (entry->attributes & DIR_ATTR_DIRECTORY) != 0});
    }
    dir_close(search);
    std::sort(matches.begin(), matches.end(),
              [](const listed_entry& a, const listed_entry& b) { return a.name < b.name; });
    return matches;
}

// The part of the pattern that is taken as it is: a drive and leading
// "./", "../" or root separators.
std::size_t fixed_prefix_length(const char* pattern)
{
    const char* p = pattern;
    const char* colon = std::strchr(p, ':');
    if (colon != nullptr && std::find_if(p, colon, is_separator) == colon)
        p = colon + 1;
    if (is_separator(*p))
        ++p;
    for (;;) {
        const char* q = p;
        while (*q == '.')
            ++q;
        if (q == p || q - p > 2 || !is_separator(*q))
            break;
        p = q + 1;
    }
    return std::size_t(p - pattern);
}

void found(find_context* context, const std::string& path)
{
    if (context->count++ == 0)
        copy_bounded(context->found, path.c_str(), PATH_SIZE);
}

bool is_directory(const std::string& path)
{
    dir_search* search = dir_open(path.empty() ? "." : path.c_str());
    if (search == nullptr)
        return false;
    dir_close(search);
    return true;
}

// The directory above `base` (which is empty or ends in a separator),
// spelled without "..": "a/b/" gives "a/", "" gives "../", "/" stays.
std::string parent_of(const std::string& base)
{
    if (base.empty())
        return std::string("..") + native_separator;
    const std::string trimmed = base.substr(0, base.size() - 1);
    if (trimmed.empty() || (trimmed.size() == 2 && trimmed[1] == ':'))
        return base;   // the root stays the root
    const std::size_t cut = trimmed.find_last_of("\\/");
    const std::size_t start = cut == std::string::npos ? 0 : cut + 1;
    const std::string last = trimmed.substr(start);
    if (last == "..")
        return base + ".." + native_separator;
    if (last == ".")
        return base.substr(0, start) + ".." + native_separator;
    return base.substr(0, start);
}

// A directory named by the walk as a result: without its final separator.
std::string directory_result(const std::string& base)
{
    if (base.empty())
        return ".";
    if (base.size() == 1 || (base.size() == 3 && base[1] == ':'))
        return base;
    return base.substr(0, base.size() - 1);
}

void walk(const std::string& base, const char* rest, find_context* context)
{
    const char* separator = std::find_if(rest, rest + std::strlen(rest), is_separator);
    std::string component(rest, separator);
    bool last = *separator == '\0';
    // Components as Linux users type them: "//" and "." stay where they
    // are, ".." goes up, and a final separator names the directory itself.
    if (component.empty() || component == "." || component == "..") {
        std::string here = component == ".." ? parent_of(base) : base;
        if (!last)
            walk(here, separator + 1, context);
        else if (is_directory(here))
            found(context, directory_result(here));
        return;
    }
    for (const listed_entry& entry : matching_entries(base.c_str(), component)) {
        std::string path = base + entry.name;
        if (last) {
            found(context, path);
        } else if (entry.directory && entry.name != "." && entry.name != "..") {
            walk(path + native_separator, separator + 1, context);
        }
    }
}

int find_action(const char* expanded, void* context_ptr)
{
    auto* context = static_cast<find_context*>(context_ptr);
    std::size_t prefix = fixed_prefix_length(expanded);
    std::string base(expanded, prefix);
    std::replace_if(base.begin(), base.end(), is_separator, native_separator);
    walk(base, expanded + prefix, context);
    return 0;
}

}  // namespace

int findunique(const char* pattern, char* found_path)
{
    find_context context{found_path, 0};
    copy_bounded(found_path, pattern, PATH_SIZE);
    if (pattern_expand(pattern, PO_FILE, find_action, &context) < 0)
        return -1;
    return context.count;
}
