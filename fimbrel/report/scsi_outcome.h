// The outcome of one SCSI command as a value: how far it got, the status and
// the decoded sense. Built from the status and sense the transport received,
// or from the last failure recorded in last_error.
#pragma once

#include <cstddef>

enum class scsi_category {
    good,              // GOOD status
    not_reached,       // the command never reached the device (system, driver or host adapter error)
    status,            // a status other than GOOD or CHECK CONDITION (busy, reservation conflict, ...)
    check_condition,   // CHECK CONDITION: the sense says why
};

inline constexpr unsigned SCSI_STATUS_CHECK_CONDITION = 0x02;

struct scsi_outcome {
    scsi_category category = scsi_category::good;
    unsigned status = 0;
    bool has_sense = false;
    unsigned char flags_and_key = 0;   // sense byte 2 as sent
    unsigned sense_key = 0;
    unsigned asc = 0;
    unsigned ascq = 0;
    bool filemark = false;
    bool end_of_medium = false;
    bool incorrect_length = false;
    unsigned sense_length = 0;        // bytes the device has: additional length (byte 7) + 8

    // CHECK CONDITION whose sense reports nothing at all (NO SENSE, no flags,
    // no additional code): treated as GOOD.
    bool sense_is_empty() const { return has_sense && flags_and_key == 0 && asc == 0 && ascq == 0; }
};

// From a status and its fixed-format sense (at least 14 bytes, or nullptr).
scsi_outcome scsi_outcome_of(unsigned status, const unsigned char* sense);
// From the failure recorded in last_error.
scsi_outcome last_scsi_outcome();
// Sense whose first two bytes (response code and segment) are both zero: what
// an ATAPI manager leaves when a CHECK CONDITION came without sense data.
bool scsi_sense_unfilled(const unsigned char* sense);
