// Host settings from the environment. A value that cannot be read gives one
// line on standard error, the first time it is read, naming the value and the
// default taken instead; the program goes on with the default.
#pragma once

#include <string>

namespace platform {

// A whole number from min to max; fallback when the variable is unset or empty.
int numberSetting(const char* name, int fallback, int min, int max, const char* unit);

// The warning for a value of name that cannot be read, once per name.
void warnUnreadableSetting(const char* name, const std::string& value, const std::string& expected,
                           const std::string& fallback);

}  // namespace platform
