/*
 * Reads integer settings from environment variables, falling back to the caller's default, and
 * reports an unreadable value on standard error once per variable name.
 */
#include "settings.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

namespace platform {

void warnUnreadableSetting(const char* name, const std::string& value, const std::string& expected,
                           const std::string& fallback)
{
    static std::mutex mutex;
    static std::set<std::string> warned;
    std::lock_guard lock(mutex);
    // The set is keyed by name only, so a later, different unreadable value of the same variable
    // prints nothing.
    if (!warned.insert(name).second)
        return;
    std::fprintf(stderr, "%s=%s cannot be read (%s); using the default, %s\n", name, value.c_str(), expected.c_str(),
                 fallback.c_str());
}

int numberSetting(const char* name, int fallback, int min, int max, const char* unit)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return fallback;
    const std::string value = text;
    int number = 0;
    // from_chars must consume the whole text, so "12ms", " 12" and "+12" are refused, as is any
    // number outside min to max.
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error == std::errc() && end == value.data() + value.size() && number >= min && number <= max)
        return number;
    warnUnreadableSetting(
        name, value,
        "a whole number of " + std::string(unit) + " from " + std::to_string(min) + " to " + std::to_string(max),
        std::to_string(fallback));
    return fallback;
}

}  // namespace platform
