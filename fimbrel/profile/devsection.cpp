// prof_preload and prof_dump: the load-time view of the device sections.
#include "profile/devsection.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/tool_state.h"
#include "console/textutil.h"
#include "profile/inquiry.h"
#include "report/report.h"

// Head of the device-section list; collect_sections appends in the order of the device keys, and
// devsection_reset frees it and sets it back to nullptr.
devsection* devsection_list = nullptr;

namespace {

// The keys that prof_dump copies to the log, compared without regard to case.
const char* const identification_keys[] = {"InquiryStdAscii", "InquiryStdHex", "VpdAscii", "VpdHex",
                                           "InquiryCFR_OEM"};

void check_magic()
{
    long magic = prof_number("magic", -1);
    if (magic == PROFILE_MAGIC)
        return;
    char got[32];
    if (prof_has_key("magic"))
        std::snprintf(got, sizeof got, "%#x", unsigned(magic));
    else
        copy_bounded(got, "<none>", sizeof got);
    err_report(EXIT_ERROR, "\"%s\": [%s]: Bad or missing magic number: Need magic=0x%x: Got %s", prof_path(),
               prof_state.section, unsigned(PROFILE_MAGIC), got);
}

// tail points at the next pointer to fill; after linking the new node it moves to that node's
// next, so the list keeps the order of the calls.
void append_section(devsection*** tail, const char* name)
{
    auto* section = static_cast<devsection*>(checked_alloc(sizeof(devsection), "prof_preload"));
    section->name = checked_strdup(name, "prof_preload");
    **tail = section;
    *tail = &section->next;
}

void collect_sections()
{
    // Starting from the end of any existing list makes a second call append rather than replace.
    devsection** tail = &devsection_list;
    while (*tail)
        tail = &(*tail)->next;
    for (std::size_t n = 0; n < PROF_MAX_DEVICES; ++n) {
        char key[16];
        char name[PROF_VALUE_SIZE];
        // n=7 gives the key "devices07"; absent keys are skipped, and only "EndOfDevices" (any
        // case) ends the list early.
        std::snprintf(key, sizeof key, "devices%02zu", n);
        if (prof_value(0, key, name, sizeof name) == 0)
            continue;
        if (strcasecmp(name, "EndOfDevices") == 0)
            break;
        append_section(&tail, name);
    }
}

void load_inquiry_std(devsection* section)
{
    char value[PROF_VALUE_SIZE];
    // prof_value reads from the current section, so it switches to the device section and restores
    // the previous one afterwards.
    const char* previous = prof_section(section->name);
    prof_value(1, "InquiryStd", value, sizeof value);
    section->inquiry_std = checked_strdup(value, "prof_preload");
    inquiry_std_build(section->inquiry_std);
    prof_section(previous);
}

}  // namespace

// Frees each node with both of its strings, leaving an empty list.
void devsection_reset()
{
    while (devsection_list) {
        devsection* next = devsection_list->next;
        std::free(devsection_list->name);
        std::free(devsection_list->inquiry_std);
        std::free(devsection_list);
        devsection_list = next;
    }
}

int prof_preload()
{
    // The magic check and the device list are read in [fimbrel], which also names that section in
    // the magic error.
    const char* previous = prof_section("fimbrel");
    log_printf("Inifname: \"%s\"\n", prof_path());
    check_magic();
    collect_sections();
    for (devsection* section = devsection_list; section; section = section->next)
        load_inquiry_std(section);
    // Restored before the dump, which switches sections itself.
    prof_section(previous);
    prof_dump();
    return 0;
}

void prof_dump()
{
    // Logs nothing unless a log file is set.
    if (tool_options.log_file == nullptr)
        return;
    for (devsection* section = devsection_list; section; section = section->next) {
        log_printf("[%s]\n   InquiryStd=\"%s\"\n", section->name, section->inquiry_std);
        char names[1024];
        // With a null key this returns the section's key names as NUL-separated strings; the loop
        // stops at the returned length or at an empty name.
        int length = prof_string(section->name, nullptr, "", names, sizeof names, prof_path());
        const char* previous = prof_section(section->name);
        for (const char* key = names; key < names + length && *key; key += std::strlen(key) + 1) {
            for (const char* wanted : identification_keys) {
                if (strcasecmp(key, wanted) != 0)
                    continue;
                char value[PROF_VALUE_SIZE];
                prof_value(1, key, value, sizeof value);
                log_printf("   %s=\"%s\"\n", key, value);
            }
        }
        prof_section(previous);
    }
}
