// The iSCSI host entry's URL: any text through the parser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "iscsi_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    static_cast<void>(platform::parseIscsiUrl(text, &error));
    return 0;
}
