// autoupdate, autosim and autock: every out-of-date device, on the
// countdown screens or in line mode (-c), and the summary exit code.
#include "main/update_commands.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/tool_state.h"
#include "console/screen.h"
#include "console/textutil.h"
#include "enumerate/enumerate.h"
#include "enumerate/fwstate.h"
#include "main/device_commands.h"
#include "main/json_output.h"
#include "platform/clock.h"
#include "profile/profile.h"
#include "report/messages.h"
#include "report/msg.h"
#include "report/report.h"
#include "screens/list_screen.h"
#include "screens/main_screen.h"
#include "transport/tapedev.h"
#include "transport/transport.h"
#include "update/update.h"

namespace {

// Sized for one device line of 76 characters plus the terminating zero. vsnprintf in format_msg
// cuts any longer line to fit this buffer.
constexpr std::size_t ENTRY_SIZE = 77;     // 76 characters
// Holds the outcome column on its own before it becomes an insert of the device line. It allows 18
// characters plus the terminating zero.
constexpr std::size_t OUTCOME_SIZE = 19;   // 18 characters

// Exit codes of the automatic update.
enum : int {
    // These are the process exit codes that summarise picks. The precedence is: in use, then needs
    // DOS, needs alternate, inaccessible, updated, all current, and nothing to do. The first case
    // that applies wins.
    AUTO_UPDATED = 0,
    AUTO_NOTHING_TO_DO = 2,
    AUTO_ALL_CURRENT = 3,
    AUTO_NEEDS_ALTERNATE = 6,
    AUTO_NEEDS_DOS = 7,
    AUTO_IN_USE = 8,
    AUTO_INACCESSIBLE = 9,
};

// Each device moves from NONE to TO_UPDATE (set by count_states), then RUNNING, then UPDATED or
// FAILED. The values index OUTCOME_KEYS and update_outcome_name, so the five of them must stay in
// step with OUTCOME_COUNT.
enum : int { OUTCOME_NONE = 0, OUTCOME_TO_UPDATE = 1, OUTCOME_RUNNING = 2, OUTCOME_UPDATED = 3, OUTCOME_FAILED = 4 };

// Countdown lengths in seconds. update_delay applies before a device queued for update, skip_delay
// before any other device, and final_delay on the closing screen.
struct autoupdate_delays {
    long update_delay;
    long skip_delay;
    long final_delay;
};

// Tallies for one run. attempts counts the firmware calls started and updates counts those that
// returned 0. failed is set at the first failure, which ends the walk and leaves later devices at
// TO_UPDATE.
struct autoupdate_run {
    autoupdate_delays delays;
    int attempts;
    int updates;
    bool failed;
};

// A negative profile value falls back to the default, while zero is kept. For example,
// UpdateDelay=-3 gives 25 and UpdateDelay=0 gives 0.
long delay_setting(const char* key, long default_value)
{
    long value = prof_number(key, default_value);
    return value < 0 ? default_value : value;
}

// The countdown lengths of the device screens. Line mode has no countdowns
// and closes at once.
autoupdate_delays read_delays()
{
    // prof_section hands back the section that was selected before. Restoring it afterwards means
    // later profile reads see the same section they did before these three keys were read.
    const char* previous = prof_section("autoupdate");
    autoupdate_delays delays{delay_setting("UpdateDelay", 25), delay_setting("SkipDelay", 5),
                             delay_setting("FinalDelay", 25)};
    prof_section(previous);
    // In line mode final_delay only reaches the closing message as an insert, so that message then
    // receives 0.
    if (tool_options.console_mode)
        delays.final_delay = 0;
    return delays;
}

// The catalog text of `number` with its inserts, cut to the size of out.
void format_msg(char* out, std::size_t size, unsigned long number, ...)
{
    // The catalog text is copied into a local buffer of at most MSG_TEXT_SIZE bytes and used as
    // the printf format for the variadic inserts. The inserts must therefore match the conversions
    // in that catalog message.
    char format[MSG_TEXT_SIZE];
    copy_bounded(format, msg_get(number), sizeof format);
    va_list args;
    va_start(args, number);
    std::vsnprintf(out, size, format, args);
    va_end(args);
}

// One line of the device list, as the device screen shows it.
void format_entry(const tapedev* dev, char* entry, std::size_t size)
{
    // Vendor and product identification start at bytes 8 and 16 of the standard SCSI INQUIRY data
    // kept in dev->inquiry.
    const char* vendor = reinterpret_cast<const char*>(dev->inquiry + 8);
    const char* product = reinterpret_cast<const char*>(dev->inquiry + 16);
    // Once a device has any outcome, its line gains a column built from the revision before the
    // update, the new version and the outcome name.
    if (dev->update_outcome != OUTCOME_NONE) {
        char outcome[OUTCOME_SIZE];
        format_msg(outcome, sizeof outcome, MSG_AUTO_OUTCOME, dev->revision_before_update, dev->new_version,
                   update_outcome_name(dev->update_outcome));
        format_msg(entry, size, MSG_AUTO_LINE_OUTCOME, dev->number, tapedev_label(dev), vendor, product,
                   dev->current_revision, fw_state_name(dev->fw_state), outcome);
    } else {
        format_msg(entry, size, MSG_AUTO_LINE, dev->number, tapedev_label(dev), vendor, product,
                   dev->current_revision, fw_state_name(dev->fw_state));
    }
}

void print_entry(const tapedev* dev)
{
    char entry[ENTRY_SIZE];
    format_entry(dev, entry, sizeof entry);
    out_printf("%s\n", entry);
}

// The header differs between the NT and ASPI platforms. With an empty device list, a single
// no-devices line sits between the header and the end line.
void print_list()
{
    out_msg(nt_platform ? MSG_AUTO_DEVICES_NT : MSG_AUTO_DEVICES_ASPI);
    if (enum_state.list == nullptr)
        out_printf("%s\n", msg_get(MSG_AUTO_NO_DEVICES));
    for (const tapedev* dev = enum_state.list; dev; dev = dev->next)
        print_entry(dev);
    out_msg(MSG_AUTO_LIST_END);
}

// Adds each device's state to the shared fw_state_counters and queues out-of-date devices for
// update. States outside 0..9 are skipped so they never index past the array. In autock mode a
// device that needs DOS is counted and queued as out of date instead.
void count_states()
{
    for (tapedev* dev = enum_state.list; dev; dev = dev->next) {
        if (dev->fw_state >= FW_STATE_COUNT || dev->fw_state < 0)
            continue;
        if (dev->fw_state == FW_NEEDS_DOS && autock_mode) {
            dev->fw_state = FW_OUT_OF_DATE;
            ++fw_state_counters[FW_OUT_OF_DATE];
            dev->update_outcome = OUTCOME_TO_UPDATE;
            continue;
        }
        ++fw_state_counters[dev->fw_state];
        if (dev->fw_state == FW_OUT_OF_DATE)
            dev->update_outcome = OUTCOME_TO_UPDATE;
    }
}

// Line mode confirms every device to be updated as its countdown would.
void update_devices(autoupdate_run* run)
{
    // Devices are handled in list order. Each queued device is printed as RUNNING, then after a
    // one-second pause its firmware is updated. The first failure prints the FAILED line, marks
    // the run failed and returns, so later devices are not tried.
    for (tapedev* dev = enum_state.list; dev; dev = dev->next) {
        if (dev->update_outcome != OUTCOME_TO_UPDATE)
            continue;
        dev->update_outcome = OUTCOME_RUNNING;
        print_entry(dev);
        platform::sleep_seconds(1);
        ++run->attempts;
        if (autoupdate_firmware(dev) != 0) {
            dev->update_outcome = OUTCOME_FAILED;
            print_entry(dev);
            run->failed = true;
            return;
        }
        dev->update_outcome = OUTCOME_UPDATED;
        ++run->updates;
        print_entry(dev);
        if (autock_mode)
            run->delays.update_delay = run->delays.skip_delay = 2;
    }
}

// Pairs the closing message with the exit code it implies.
struct summary {
    unsigned long message;
    int code;
    const char* key;   // the code's name in the JSON document
};

constexpr summary SUMMARY_IN_USE{MSG_COUNTDOWN_IN_USE, AUTO_IN_USE, "in_use"};
constexpr summary SUMMARY_NEEDS_DOS{MSG_COUNTDOWN_NEEDS_DOS, AUTO_NEEDS_DOS, "needs_dos"};
constexpr summary SUMMARY_NEEDS_ALTERNATE{MSG_COUNTDOWN_NEEDS_ALTERNATE, AUTO_NEEDS_ALTERNATE, "needs_alternate"};
constexpr summary SUMMARY_INACCESSIBLE{MSG_COUNTDOWN_INACCESSIBLE, AUTO_INACCESSIBLE, "inaccessible"};
constexpr summary SUMMARY_DONE{MSG_COUNTDOWN_DONE, AUTO_UPDATED, "updated"};
constexpr summary SUMMARY_ALL_CURRENT{MSG_COUNTDOWN_ALL_CURRENT, AUTO_ALL_CURRENT, "all_current"};
constexpr summary SUMMARY_NONE_NEEDED{MSG_COUNTDOWN_NONE_NEEDED, AUTO_NOTHING_TO_DO, "nothing_to_do"};

// The earlier tests win over later ones. For example, one device in use plus three devices updated
// gives SUMMARY_IN_USE with code 8, not SUMMARY_DONE. For the needs-DOS case the platform's extra
// error message is also reported here.
summary summarise(const autoupdate_run& run)
{
    const int* n = fw_state_counters;
    if (n[FW_IN_USE] > 0)
        return SUMMARY_IN_USE;
    if (n[FW_NEEDS_DOS] > 0) {
        err_msg(nt_platform ? MSG_NEEDS_DOS_HINT : MSG_NEEDS_DOS);
        return SUMMARY_NEEDS_DOS;
    }
    if (n[FW_NEEDS_ALTERNATE] > 0)
        return SUMMARY_NEEDS_ALTERNATE;
    if (n[FW_INACCESSIBLE] > 0)
        return SUMMARY_INACCESSIBLE;
    if (run.updates > 0)
        return SUMMARY_DONE;
    if (n[FW_CURRENT] > 0 || n[FW_NEWER] > 0)
        return SUMMARY_ALL_CURRENT;
    return SUMMARY_NONE_NEEDED;
}

// Indexed by outcome value, so the order must match OUTCOME_NONE through OUTCOME_FAILED.
const char* const OUTCOME_KEYS[] = {"none", "to_update", "running", "updated", "failed"};

// Every device with its state and update outcome, the counts and the
// summary (none when an update failed or the operator cancelled), for --json.
void autoupdate_json(const autoupdate_run& run, const summary* result)
{
    if (!json_requested())
        return;
    nlohmann::ordered_json& document = json_document();
    document["devices"] = nlohmann::ordered_json::array();
    for (const tapedev* dev = enum_state.list; dev; dev = dev->next) {
        nlohmann::ordered_json entry = json_device(dev);
        // An outcome outside the five known values is written as "none".
        const int outcome = dev->update_outcome >= 0 && dev->update_outcome < OUTCOME_COUNT ? dev->update_outcome : 0;
        entry["outcome"] = OUTCOME_KEYS[outcome];
        entry["outcome_name"] = update_outcome_name(outcome);
        // An empty revision_before_update is written as JSON null.
        entry["revision_before_update"] =
            dev->revision_before_update[0] ? nlohmann::ordered_json(dev->revision_before_update) : nlohmann::ordered_json(nullptr);
        json_add_device(std::move(entry));
    }
    document["attempts"] = run.attempts;
    document["updates"] = run.updates;
    document["update_failed"] = run.failed;
    // When result is null, because an update failed or the operator cancelled, both summary fields
    // are null.
    document["summary_code"] = result != nullptr ? nlohmann::ordered_json(result->code) : nlohmann::ordered_json(nullptr);
    document["summary"] = result != nullptr ? nlohmann::ordered_json(result->key) : nlohmann::ordered_json(nullptr);
}

// The device screens of the full-screen autoupdate.
struct device_screens {
    // list holds one entry per device, each with a tapedev as payload. selection is the list
    // screen's own state. cancelled is set when a countdown screen returns no entry.
    entry_list list;
    list_selection selection;
    bool cancelled;
};

// Rebuilds an entry's text from its device. The old text is freed only after strdup succeeds, so
// on allocation failure the entry keeps its previous line.
void refresh_entry(list_entry* e)
{
    auto* dev = static_cast<const tapedev*>(e->payload);
    char text[ENTRY_SIZE];
    format_entry(dev, text, sizeof text);
    if (char* copy = strdup(text)) {
        std::free(e->text);
        e->text = copy;
    }
}

// An empty device list gets one placeholder entry with no payload, and next_to_update passes over
// it. The first loop counts the devices so the log can say how many were left out if entry_add
// fails.
void build_entries(device_screens* screens)
{
    entry_list_init(&screens->list);
    if (enum_state.list == nullptr) {
        entry_add(&screens->list, msg_get(MSG_AUTO_NO_DEVICES), 0);
        return;
    }
    int count = 0, shown = 0;
    for (tapedev* dev = enum_state.list; dev; dev = dev->next)
        ++count;
    for (tapedev* dev = enum_state.list; dev; dev = dev->next, ++shown) {
        // The entry starts with empty text because refresh_entry reads the payload, which has to
        // be set first.
        list_entry* e = entry_add(&screens->list, "", 0);
        if (e == nullptr) {
            log_printf("%s: Insufficent memory: %d devices NOT displayed\n", "autoupdate", count - shown);
            break;
        }
        e->payload = dev;
        refresh_entry(e);
    }
}

unsigned long device_header()
{
    return nt_platform ? MSG_AUTO_DEVICES_NT : MSG_AUTO_DEVICES_ASPI;
}

// Shows the list; with a delay, counts it down. Returns the entry chosen or confirmed.
list_entry* show_devices(device_screens* screens, unsigned flags, list_entry* current, unsigned long footer,
                         long seconds, unsigned long line_message, unsigned long prompt_message)
{
    // A countdown handler is attached when there is a delay or the screen is interactive. A
    // show-only screen with 0 seconds, as in update_on_screen, only draws the list and returns.
    countdown_record countdown{seconds, line_message, prompt_message};
    const bool counts = seconds > 0 || !(flags & LS_SHOW_ONLY);
    return list_screen(flags, &screens->list, current ? entry_index(&screens->list, current) : 0,
                       &screens->selection, 0, device_header(), footer, 0, counts ? countdown_key : nullptr,
                       counts ? &countdown : nullptr);
}

list_entry* next_to_update(device_screens* screens, list_entry* after)
{
    // The list is circular around the sentinel head. The search starts after `after`, or at the
    // first entry when it is null, and returns the first entry still TO_UPDATE. It returns nullptr
    // on reaching the head again.
    for (list_entry* e = after ? after->next : screens->list.head.next; e != &screens->list.head; e = e->next) {
        if (e->payload && static_cast<tapedev*>(e->payload)->update_outcome == OUTCOME_TO_UPDATE)
            return e;
    }
    return nullptr;
}

// One device confirmed for its update; false when it failed.
bool update_on_screen(device_screens* screens, list_entry* e, autoupdate_run* run)
{
    // Shows the device as RUNNING with no countdown, pauses one second, then runs the update. On
    // failure the FAILED line stays on a screen with the final countdown and a pending error.
    auto* dev = static_cast<tapedev*>(e->payload);
    dev->update_outcome = OUTCOME_RUNNING;
    refresh_entry(e);
    show_devices(screens, LS_SHOW_ONLY, e, MSG_AUTO_LIST_END, 0, 0, 0);
    platform::sleep_seconds(1);
    ++run->attempts;
    if (autoupdate_firmware(dev) != 0) {
        dev->update_outcome = OUTCOME_FAILED;
        refresh_entry(e);
        show_devices(screens, LS_SHOW_ONLY | LS_PENDING_ERROR, e, 0, run->delays.final_delay, MSG_COUNTDOWN_FAILED,
                     MSG_AUTO_PRESS_TO_CLOSE);
        return false;
    }
    dev->update_outcome = OUTCOME_UPDATED;
    refresh_entry(e);
    ++run->updates;
    return true;
}

// The walk over the devices to update, one screen with a countdown each.
void walk_devices(device_screens* screens, autoupdate_run* run)
{
    // Each pass shows a countdown at current. If the screen comes back with another entry, or with
    // current unconfirmed, that entry becomes current and the screen is shown again. A confirmed
    // current entry is updated if queued, or otherwise passed over.
    list_entry* current = next_to_update(screens, nullptr);
    while (current != nullptr) {
        auto* dev = static_cast<tapedev*>(current->payload);
        // This is false when the operator has moved onto a device that is not queued. That screen
        // then uses the skip delay and message, and confirming it just moves on.
        const bool to_update = dev && dev->update_outcome == OUTCOME_TO_UPDATE;
        list_entry* e = show_devices(screens, 0, current, MSG_AUTO_ENTER_HINT,
                                     to_update ? run->delays.update_delay : run->delays.skip_delay,
                                     to_update ? MSG_COUNTDOWN_UPDATE : MSG_COUNTDOWN_SKIP,
                                     to_update ? MSG_AUTO_KEYS_RUNNING : MSG_AUTO_KEYS);
        if (e == nullptr) {
            screens->cancelled = true;
            return;
        }
        const bool confirmed = e->flags & LE_CONFIRMED;
        // The chosen and confirmed marks are cleared so they do not carry over into the next time
        // the screen is shown.
        e->flags &= ~(LE_CHOSEN | LE_CONFIRMED);
        if (e != current || !confirmed) {
            current = e;
            continue;
        }
        if (to_update && !update_on_screen(screens, current, run)) {
            run->failed = true;
            return;
        }
        // The search resumes after the entry just handled, so earlier entries come back only if
        // the operator moves back to them.
        current = next_to_update(screens, current);
        // In autock mode, every countdown after the first handled device drops to 2 seconds.
        if (autock_mode)
            run->delays.update_delay = run->delays.skip_delay = 2;
    }
}

// The closing lines, once the screen is gone.
int close_screens(const device_screens& screens, const autoupdate_run& run)
{
    // The full screen is ended first so the closing lines reach normal output.
    screen_end();
    out_printf("%s\n%s\n\n", tool_frame.banner, override_strings.banner_line2);
    if (screens.cancelled) {
        log_printf("Operator cancel\n");
        // A cancel replaces whatever exit code was pending.
        pending_report.exit_code = EXIT_QUIT;
    }
    if (run.attempts == 0)
        out_msg(MSG_AUTO_NONE_ATTEMPTED);
    else if (run.updates > 0)
        out_msg(MSG_AUTO_UPDATED_COUNT, run.updates);
    // A blank line separates these lines from a pending report text.
    if ((run.attempts == 0 || run.updates > 0) && pending_report.text[0])
        out_newline();
    return pending_report.exit_code;
}

// A negative enumeration result is treated as an empty list, so only the placeholder is shown. A
// failed or cancelled walk writes JSON without a summary and skips the closing screen. Otherwise
// the summary sets the exit code and the closing screen counts down final_delay.
int autoupdate_on_screen(autoupdate_run* run)
{
    device_screens screens{};
    const int found = scsienumerate(SE_CHANGERS_LAST);
    if (found == 0)
        err_msg(MSG_NO_DEVICES, bus_filter_name(bus_filter));
    if (found < 0)
        enum_state.list = nullptr;
    if (found > 0)
        count_states();
    build_entries(&screens);
    walk_devices(&screens, run);
    if (run->failed || screens.cancelled)
        autoupdate_json(*run, nullptr);
    if (!run->failed && !screens.cancelled) {
        summary result = found > 0 ? summarise(*run) : SUMMARY_NONE_NEEDED;
        autoupdate_json(*run, &result);
        pending_report.exit_code = result.code;
        // LS_PENDING_ERROR is set when a report text is waiting to be shown after the screen.
        const unsigned flags = LS_SHOW_ONLY | LS_NO_HIGHLIGHT | (pending_report.text[0] ? LS_PENDING_ERROR : 0);
        show_devices(&screens, flags, nullptr, MSG_AUTO_LIST_END, run->delays.final_delay, result.message,
                     MSG_AUTO_PRESS_TO_CLOSE);
    }
    const int code = close_screens(screens, *run);
    entry_list_free(&screens.list);
    return code;
}

}  // namespace

// Marks the automatic update as running. The full-screen walk needs screen_begin to succeed and
// screen mode to be on. If screen_begin failed with an exit code already pending, no second error
// is added and that code is returned.
int autoupdate_command(int, char**)
{
    update_state.autoupdate_running = 1;
    autoupdate_run run{read_delays(), 0, 0, false};
    if (!tool_options.console_mode) {
        const bool opened = screen_begin() == 0;
        if (opened && screen.screen_mode)
            return autoupdate_on_screen(&run);
        // Without its countdown screens nobody could stop an update before it
        // begins: -c is the way to ask for that.
        if (opened || pending_report.exit_code == 0)
            err_msg(MSG_AUTO_NEEDS_TERMINAL);
        return pending_report.exit_code;
    }
    // Line mode: enumerate, count, list, then update. When nothing is found, or enumeration fails,
    // the result is SUMMARY_NONE_NEEDED with exit code 2.
    int found = scsienumerate(SE_CHANGERS_LAST);
    if (found == 0)
        err_msg(MSG_NO_DEVICES, bus_filter_name(bus_filter));
    if (found > 0) {
        count_states();
        print_list();
        update_devices(&run);
    }
    // The list is printed again so the FAILED line shows. The exit code stays as the failed update
    // left it.
    if (run.failed) {
        autoupdate_json(run, nullptr);
        print_list();
        return pending_report.exit_code;
    }
    summary result = found > 0 ? summarise(run) : SUMMARY_NONE_NEEDED;
    autoupdate_json(run, &result);
    pending_report.exit_code = result.code;
    // The list is reprinted only when an update was attempted, so the outcomes show.
    if (found > 0 && run.attempts > 0)
        print_list();
    out_msg(result.message, static_cast<int>(run.delays.final_delay));
    out_newline();
    return pending_report.exit_code;
}
