// Names of SCSI operation codes, statuses, sense keys, ASPI request statuses,
// host adapter statuses and peripheral device types.
#pragma once

const char* cdb_name(unsigned opcode);
const char* scsi_status_name(unsigned status);
const char* sense_key_name(unsigned sense_key);
const char* srb_status_name(unsigned status);
const char* hastat_name(unsigned status);
const char* builtin_device_type_name(unsigned type);
