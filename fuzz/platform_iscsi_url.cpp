// The iSCSI host entry's URL: any text; a password never shows in the error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "iscsi_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto url = platform::parseIscsiUrl(text, &error);
    if (url && !url->password.empty() && url->shown.find(":" + url->password + "@") != std::string::npos)
        __builtin_trap();
    return 0;
}
