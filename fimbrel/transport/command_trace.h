// The lines a command leaves in the log after its CDB: the outgoing data of
// the commands whose parameters matter, then the status, the sense and the
// incoming data; and what the status makes of the command.
#pragma once

// DOUT lines for the parameter data of MODE SELECT, LOG SELECT and the like.
void trace_data_out(const unsigned char* cdb, const unsigned char* data, long length);
// Records a failure in last_error and traces it; 0 for GOOD (and a CHECK
// CONDITION whose sense reports nothing), else -1.
int finish_status(unsigned status, const unsigned char* sense, const unsigned char* cdb, const unsigned char* data,
                  long length);
