// How long the pattern matcher takes to decide one match on the hardest
// patterns of up to 127 characters: many brace groups, deep nesting, runs of
// stars, and their mixtures, against texts that nearly match. Prints one
// line per pattern with the result and the slowest of several runs, and
// ends with code 1 when any decision took 10 ms or more.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "profile/pattern.h"

namespace {

std::string repeat(const std::string& part, std::size_t length)
{
    std::string out;
    while (out.size() + part.size() <= length)
        out += part;
    return out;
}

std::string nested(std::size_t length)
{
    std::string p = "a";
    while (p.size() + 4 <= length)
        p = "{" + p + ",x}";
    return p;
}

struct bench_case {
    const char* name;
    std::string pattern;
    std::string text;
    unsigned options;
};

}  // namespace

int main()
{
    constexpr std::size_t MAX = 127;
    const std::string serial = "HU1A2B3C4D5E6F7G8H9I0J1K2L";
    const std::vector<bench_case> cases = {
        {"25 {a,b} groups", repeat("{a,b}", MAX), repeat("ab", 25) + "a", PO_TEXT},
        {"25 {a,b} groups, no match", repeat("{a,b}", MAX - 1) + "c", repeat("ab", 25) + "a", PO_TEXT},
        {"25 {a,a} groups", std::string(repeat("{a,a}", MAX)), std::string(25, 'a'), PO_TEXT},
        {"42 {,} groups", repeat("{,}", MAX), "", PO_TEXT},
        {"31 levels of nesting", nested(MAX), "x", PO_TEXT},
        {"63 stars", repeat("*a", MAX - 1) + "b", repeat("a", 250), PO_TEXT},
        {"stars and groups", repeat("*{a,b}", MAX), repeat("ab", 125), PO_TEXT},
        {"stars, classes, groups", repeat("*[a-f]{0,1,?}", MAX), repeat("a0", 120), PO_HEX},
        {"serial with groups", repeat("{H,?}{U,*}", MAX), serial, PO_TEXT},
        {"file list", repeat("*.{bin,hex};", MAX - 1) + "*", "firmware.img", PO_FILE},
    };
    double worst = 0;
    for (const bench_case& c : cases) {
        int result = 0;
        double slowest = 0;
        for (int run = 0; run < 5; ++run) {
            auto start = std::chrono::steady_clock::now();
            result = pmatch_opts(c.pattern.c_str(), c.text.c_str(), c.options);
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            slowest = ms > slowest ? ms : slowest;
        }
        worst = slowest > worst ? slowest : worst;
        std::printf("%-28s %3zu chars  result %-11d %8.3f ms\n", c.name, c.pattern.size(), result, slowest);
    }
    std::printf("slowest decision: %.3f ms (limit 10 ms)\n", worst);
    return worst < 10.0 ? 0 : 1;
}
