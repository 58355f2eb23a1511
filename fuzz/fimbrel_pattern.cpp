// The update tool's wildcard language: pattern and subject both from the
// input (split at the first zero byte, the first byte choosing the options),
// through the matcher, the expander and the inquiry and hexadecimal forms.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "profile/inquiry.h"
#include "profile/pattern.h"
#include "support/fimbrel_fuzz.h"

namespace {

int CountExpansion(const char* expanded, void* context)
{
    auto* count = static_cast<int*>(context);
    // Expansions grow with the product of the alternatives: stop early.
    return ++*count > 4096 ? -1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SilenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const unsigned options = data[0];
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t split = rest.find('\0');
    const std::string pattern = rest.substr(0, split);
    const std::string subject = split == std::string::npos ? std::string() : rest.substr(split + 1);
    fuzz::RunFimbrel([&] {
        pmatch_opts(pattern.c_str(), subject.c_str(), options);
        pmatch_file(pattern.c_str(), subject.c_str());
        if (std::strpbrk(pattern.c_str(), "{;") == nullptr)
            pattern_match_one(pattern.c_str(), subject.c_str(), options & ~unsigned(PO_BRACES | PO_LIST));
        int expansions = 0;
        pattern_expand(pattern.c_str(), options, CountExpansion, &expansions);
        const auto* bytes = reinterpret_cast<const unsigned char*>(subject.data());
        match_ascii_data(pattern.c_str(), bytes, subject.size(), options % 64);
        match_hex_data(pattern.c_str(), bytes, subject.size(), options % 64);
        unsigned char inquiry[INQ_BUILD_MAX] = {};
        std::memcpy(inquiry, subject.data(), std::min(subject.size(), sizeof inquiry));
        inquiry_std_match(pattern.c_str(), inquiry);
        std::size_t built = 0;
        unsigned char result[INQ_BUILD_MAX];
        inquiry_std_build(pattern.c_str(), result, sizeof result, &built);
        get_tclassp(bytes, subject.size());
    });
    return 0;
}
