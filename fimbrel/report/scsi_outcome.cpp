/*
 * Decodes a SCSI status and its fixed-format sense into a scsi_outcome, either from bytes the
 * caller passes or from the failure held in last_error, which yields a SCSI decode only when its
 * kind is EK_SCSI.
 */
#include "report/scsi_outcome.h"

#include "report/report.h"

scsi_outcome scsi_outcome_of(unsigned status, const unsigned char* sense)
{
    scsi_outcome o;
    o.status = status;
    if (status == 0)
        return o;
    if (status != SCSI_STATUS_CHECK_CONDITION) {
        o.category = scsi_category::status;
        return o;
    }
    o.category = scsi_category::check_condition;
    if (sense == nullptr)
        return o;
    o.has_sense = true;
    o.flags_and_key = sense[2];
    o.sense_key = sense[2] & 0x0Fu;
    o.filemark = (sense[2] & 0x80u) != 0;
    o.end_of_medium = (sense[2] & 0x40u) != 0;
    o.incorrect_length = (sense[2] & 0x20u) != 0;
    o.asc = sense[12];
    o.ascq = sense[13];
    // Byte 7 counts the bytes after the first eight, so a value of 10 gives 18.
    o.sense_length = sense[7] + 8u;
    return o;
}

scsi_outcome last_scsi_outcome()
{
    if ((last_error.kind & EK_MASK) != EK_SCSI) {
        scsi_outcome o;
        // A zero kind means nothing failed; any other non-SCSI kind stopped before the device.
        o.category = last_error.kind == 0 ? scsi_category::good : scsi_category::not_reached;
        return o;
    }
    return scsi_outcome_of(last_error.scsi_status, last_error.sense);
}

bool scsi_sense_unfilled(const unsigned char* sense)
{
    return sense[0] == 0 && sense[1] == 0;
}
