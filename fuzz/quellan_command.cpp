// Quellan's command language: any text through the splitter, the parser and
// the sentence that names what is wrong.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/CommandParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CommandTokens tokens;
    ParsedCommand command;
    PersistentFlags flags;
    const bool valid = ParseCommandText(text.c_str(), tokens, command, flags);
    const std::string why = DescribeInvalidCommand(text.c_str());
    // A text the parser takes has nothing wrong with it, and the other way round.
    if (valid != why.empty())
        __builtin_trap();
    return 0;
}
