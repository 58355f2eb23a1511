// Look-ups in-process: a message text by number from the loaded catalog, and
// the same with its inserts formatted as out_msg does, over messages in a
// fixed scattered order; and a key of a device section of the generated
// profile, over sections and keys in a scattered order.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/state_reset.h"
#include "base/tool_state.h"
#include "bench_fimbrel.h"
#include "console/textutil.h"
#include "generated_files.h"
#include "profile/profile.h"
#include "report/messages.h"
#include "report/msg.h"

namespace {

// Targets of a look-up made per line or per device.
constexpr double lookup_target_seconds = 2e-6;

// Every declared message number once, shuffled with a fixed seed, so every run visits them in the
// same order.
std::vector<unsigned long> scattered_numbers()
{
    std::vector<unsigned long> numbers;
    for (const msg_declaration& d : msg_declarations)
        numbers.push_back(d.number);
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937(18));
    return numbers;
}

// Messages with inserts, each formatted with values of its declared kinds.
struct formatted_message {
    unsigned long number;
    const char* inserts;
    // Calls snprintf with the catalog text as the format and fixed values whose kinds must match
    // `inserts`.
    int (*format)(char* out, std::size_t size, const char* text);
};

// Each formatter's arguments are written by hand to fit its inserts string;
// formatters_match_declarations checks that string against the catalog's declaration before
// timing.
const formatted_message formatted_messages[] = {
    {MSG_STATUS_LINE, "d s s s s s s",
     [](char* out, std::size_t size, const char* text) {
         return std::snprintf(out, size, text, 12, "Scsi:3:0/2.1", "BELMARK ", "ULTRIUM 31857   ", "1250",
                              "1300", "Out of date");
     }},
    {MSG_LIST_LINE, "d s s s s",
     [](char* out, std::size_t size, const char* text) {
         return std::snprintf(out, size, text, 7, "Tape3", "BELMARK  QDK53 DDS4 DAT   9028",
                              "Sequential-access device (tape)", "HU1A2B3C4D5E");
     }},
    {MSG_SENDING_FIRMWARE, "ld ld",
     [](char* out, std::size_t size, const char* text) { return std::snprintf(out, size, text, 2097152L, 4194304L); }},
    {MSG_FIRMWARE_REJECTED, "s ld x lx ld s",
     [](char* out, std::size_t size, const char* text) {
         return std::snprintf(out, size, text, "/srv/firmware/l2u.img", 4096L, 4u, 0x1000UL, 4096L,
                              "Invalid field in parameter list");
     }},
    {MSG_NO_DEVICES, "s",
     [](char* out, std::size_t size, const char* text) { return std::snprintf(out, size, text, "SCSI/FC"); }},
};

// The formatters above pass exactly the declared inserts; a declaration
// that changed would make them pass the wrong kinds.
bool formatters_match_declarations()
{
    for (const formatted_message& m : formatted_messages) {
        const char* declared = msg_declared_inserts(m.number);
        // A number with no declaration (null) also fails the check, which skips the benchmark.
        if (declared == nullptr || std::strcmp(declared, m.inserts) != 0)
            return false;
    }
    return true;
}

void load_catalog()
{
    // Clears earlier state so each benchmark loads the catalog from scratch.
    state_reset_all();
    msg_load(FIMBREL_CATALOG);
}

void time_plain_lookups(benchmark::State& state)
{
    load_catalog();
    const std::vector<unsigned long> numbers = scattered_numbers();
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(msg_get(numbers[next]));
        // Wraps around the list, so any iteration count can be used.
        next = (next + 1) % numbers.size();
    }
}

void time_formatted_lookups(benchmark::State& state)
{
    // The check runs before the timing loop. After SkipWithError the function returns without
    // entering the loop.
    if (!formatters_match_declarations()) {
        state.SkipWithError("a message's declared inserts changed: update the formatters");
        return;
    }
    load_catalog();
    std::size_t next = 0;
    char format[MSG_TEXT_SIZE];
    char text[MSG_TEXT_SIZE];
    for (auto _ : state) {
        const formatted_message& m = formatted_messages[next];
        // The text is copied with "%s" into a local buffer (cut at MSG_TEXT_SIZE - 1), and that
        // copy serves as the format. The figure therefore covers the look-up, the copy and the
        // formatting.
        std::snprintf(format, sizeof format, "%s", msg_get(m.number));
        benchmark::DoNotOptimize(m.format(text, sizeof text, format));
        // Cycles through the five formatted messages in array order, without shuffling.
        next = (next + 1) % std::size(formatted_messages);
    }
}

// The keys the enumeration reads of a device section.
const char* const section_keys[] = {"InquiryStd",   "Description",     "UpdateAlgorithm",
                                    "AutoFileName", "AutoFileVersion", "Missing"};

// The device sections of the generated profile and a key of each, scattered.
struct section_key {
    std::string section;
    const char* key;
};

std::vector<section_key> scattered_section_keys()
{
    std::vector<section_key> lookups;
    // prof_value reads from the section chosen by prof_section. The section list comes from the
    // [fimbrel] keys.
    prof_section("fimbrel");
    for (int i = 0; i < sizes().profile_sections; ++i) {
        char key[32];
        // devices00, devices01 ..., the same keys generated_profile writes.
        std::snprintf(key, sizeof key, "devices%02d", i);
        char name[PROF_VALUE_SIZE];
        prof_value(0, key, name, sizeof name);
        // An index that names no section yields an empty name and is skipped.
        if (name[0] == '\0')
            continue;
        // Each section gives one look-up per key: 5 sections × 6 keys gives 30 look-ups, then
        // shuffled with seed 27.
        for (const char* k : section_keys)
            lookups.push_back({name, k});
    }
    std::shuffle(lookups.begin(), lookups.end(), std::mt19937(27));
    return lookups;
}

void time_profile_keys(benchmark::State& state)
{
    state_reset_all();
    // The profile must be written and named in tool_options before scattered_section_keys reads
    // it.
    const std::filesystem::path profile = write_scratch_file("lookup.ini", generated_profile(sizes().profile_sections));
    copy_bounded(tool_options.profile_file, profile.c_str(), sizeof tool_options.profile_file);
    const std::vector<section_key> lookups = scattered_section_keys();
    if (lookups.empty()) {
        state.SkipWithError("the generated profile lists no device section");
        return;
    }
    std::size_t next = 0;
    char value[PROF_VALUE_SIZE];
    for (auto _ : state) {
        const section_key& l = lookups[next];
        // Each iteration selects its section again, so the time includes switching sections as
        // well as the key read.
        prof_section(l.section.c_str());
        benchmark::DoNotOptimize(prof_value(0, l.key, value, sizeof value));
        next = (next + 1) % lookups.size();
    }
    // Resets afterwards so the next benchmark does not start with this profile's state.
    state_reset_all();
}

}  // namespace

void register_catalog_benchmarks()
{
    const std::size_t count = std::size(msg_declarations);
    // The catalog and profile look-ups are held to the 2 µs per-look-up target and run for at
    // least min_seconds.
    add_figure(
        "fimbrel catalog look-up, no inserts (" + std::to_string(count) + " messages, scattered)",
        [](double seconds, double) { return against_target(seconds, lookup_target_seconds); }, time_plain_lookups)
        ->MinTime(sizes().min_seconds)
        ->Unit(benchmark::kMicrosecond);
    add_figure(
        "fimbrel profile key look-up (" + std::to_string(sizes().profile_sections) + "-section profile, scattered)",
        [](double seconds, double) { return against_target(seconds, lookup_target_seconds); }, time_profile_keys)
        ->MinTime(sizes().min_seconds)
        ->Unit(benchmark::kMicrosecond);
    // No target for the formatted look-up; its row gives the time only.
    add_figure(
        "fimbrel catalog look-up with inserts formatted",
        [](double seconds, double) { return no_reference(duration_text(seconds)); }, time_formatted_lookups)
        ->MinTime(sizes().min_seconds)
        ->Unit(benchmark::kMicrosecond);
}
