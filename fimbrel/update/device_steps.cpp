// The device steps around a download: waiting until the device stops
// reporting that it is becoming ready, and the preparation commands that
// unload, rewind or initialise it first.
#include <cstring>
#include <strings.h>

#include "base/tool_state.h"
#include "platform/clock.h"
#include "profile/profile.h"
#include "report/messages.h"
#include "report/report.h"
#include "report/scsi_outcome.h"
#include "transport/tapedev.h"
#include "transport/transport.h"
#include "update/update.h"

namespace {

// Holds the steps around a download. waitstable polls dev with test unit ready once a second until
// it succeeds, the UpdateWaitStable deadline passes, or judge_failure rates the last SCSI outcome
// as ready or failed. Unit attentions and other senses count against separate retry limits.
// update_prepare resolves the preparation list, with a default chosen by device type, and sends
// each known command as a data-less 6-byte CDB once test unit ready succeeds. Query mode only
// reports whether the list unloads or initialises.
constexpr long WAIT_STABLE_DEFAULT_SECONDS = 600;
// A busy status is retried without counting toward either limit.
constexpr unsigned SCSI_BUSY = 0x08;
// Counts are checked after increment, so the 102nd unit attention fails.
constexpr int UNIT_ATTENTION_RETRIES = 101;
constexpr int OTHER_SENSE_RETRIES = 11;
constexpr unsigned PREPARE_TIMEOUT_SECONDS = 600;
constexpr unsigned DEVICE_TYPE_TAPE = 1;

enum class wait_step { ready, again, failed };

struct wait_counts {
    int unit_attentions;
    int other_senses;
    unsigned long failure;   // message of the error, 0 = none
};

wait_step judge_failure(wait_counts* counts)
{
    const scsi_outcome outcome = last_scsi_outcome();
    if (outcome.category == scsi_category::status && outcome.status == SCSI_BUSY)
        return wait_step::again;
    if (outcome.category != scsi_category::check_condition) {
        counts->failure = MSG_NOT_READY;
        return wait_step::failed;
    }
    const unsigned asc = outcome.asc, ascq = outcome.ascq;
    switch (outcome.sense_key) {
    case 0x0:   // no sense
        return wait_step::ready;
    case 0x2:   // not ready
    case 0x4:   // hardware error
        // With ASC 04, waiting continues unless ASCQ is 02 or 03. So 04/01 waits again, while
        // 04/02 or 3A/00 counts as ready.
        return asc == 0x04 && ascq != 0x02 && ascq != 0x03 ? wait_step::again : wait_step::ready;
    case 0x6:   // unit attention
        if (++counts->unit_attentions <= UNIT_ATTENTION_RETRIES)
            return wait_step::again;
        counts->failure = MSG_UNIT_ATTENTION_LOOP;
        return wait_step::failed;
    default:
        if (++counts->other_senses <= OTHER_SENSE_RETRIES)
            return wait_step::again;
        counts->failure = MSG_ERROR_LOOP;
        return wait_step::failed;
    }
}

struct prepare_command {
    const char* name;
    unsigned char opcode;
    unsigned long status_message;
    bool tape_only;
};

// tape_only entries are skipped for devices that are not tape. InitElementStatus and Unload share
// one status message.
const prepare_command prepare_commands[] = {
    {"InitElementStatus", 0x07, MSG_UNLOADING, false},
    {"Unload", 0x1B, MSG_UNLOADING, true},
    {"Rewind", 0x01, MSG_REWINDING, true},
};

// Used when no list is given: tape devices unload, and others run only NoOp.
const char* const default_tape_preparation[] = {"Unload", nullptr};
const char* const default_changer_preparation[] = {"NoOp", nullptr};

const char* const* preparation_of(const tapedev* dev, const char* const* commands)
{
    if (commands != nullptr && commands[0] != nullptr)
        return commands;
    // The device type is the low five bits of inquiry byte 0.
    return (dev->inquiry[0] & 0x1F) == DEVICE_TYPE_TAPE ? default_tape_preparation : default_changer_preparation;
}

const prepare_command* prepare_command_named(const char* name)
{
    for (const prepare_command& command : prepare_commands)
        if (strcasecmp(command.name, name) == 0)
            return &command;
    return nullptr;
}

}  // namespace

int waitstable(tapedev* dev)
{
    if (simulate)
        return 0;
    const long seconds = prof_number("UpdateWaitStable", WAIT_STABLE_DEFAULT_SECONDS);
    if (seconds <= 0)
        return 0;
    status_line(MSG_WAITING_READY);
    tp_test_unit_ready(dev);
    const std::uint64_t deadline = platform::clock().nowMs() + std::uint64_t(seconds) * 1000;
    wait_counts counts{};
    for (;;) {
        // A timeout is only logged and returns 0, because failure is set only by a failed
        // judgement.
        if (platform::clock().nowMs() > deadline) {
            err_report(RF_LOG_ONLY | EK_LAST, "%s: %d second timeout: Assume stable device", "waitstable",
                       static_cast<int>(seconds));
            break;
        }
        platform::sleep_seconds(1);
        if (tp_test_unit_ready(dev) == 0)
            break;
        wait_step step = judge_failure(&counts);
        if (step != wait_step::again)
            break;
    }
    status_clear();
    if (counts.failure == 0)
        return 0;
    err_msg_flags(EK_LAST, counts.failure);
    pending_report.exit_code = EXIT_ERROR;
    return -1;
}

int update_prepare(tapedev* dev, int query, const char* const* commands)
{
    const char* const* list = preparation_of(dev, commands);
    // Query bit 1 sends nothing and returns 1 if the list contains InitElementStatus or Unload.
    if (query & 1) {
        for (const char* const* name = list; *name; ++name)
            if (strcasecmp(*name, "InitElementStatus") == 0 || strcasecmp(*name, "Unload") == 0)
                return 1;
        return 0;
    }
    const bool tape = (dev->inquiry[0] & 0x1F) == DEVICE_TYPE_TAPE;
    unsigned long shown = 0;
    for (const char* const* name = list; *name; ++name) {
        const prepare_command* command = prepare_command_named(*name);
        if (strcasecmp(*name, "NoOp") == 0) {
            log_printf("%s: %s\n", "update_prepare", *name);
            continue;
        }
        if (command == nullptr) {
            log_printf("%s: Command \"%s\": Unrecognized - Ignored\n", "update_prepare", *name);
            continue;
        }
        if (command->tape_only && !tape) {
            log_printf("%s: \"%s\": Ignored for changer\n", "update_prepare", *name);
            continue;
        }
        log_printf("%s: %s\n", "update_prepare", *name);
        // The status line is redrawn only when the message changes, so Unload after
        // InitElementStatus keeps one line.
        if (command->status_message != shown) {
            status_clear();
            status_line(command->status_message);
            shown = command->status_message;
        }
        // A device that fails test unit ready skips the command silently. The do_cdb result is
        // also ignored.
        if (tp_test_unit_ready(dev) == 0) {
            const unsigned char cdb[6] = {command->opcode, 0, 0, 0, 0, 0};
            do_cdb(dev, 0, cdb, nullptr, 0, PREPARE_TIMEOUT_SECONDS);
        }
    }
    status_clear();
    return 0;
}
