#include "transport/ScsiTransport.h"

// The request's CDB field holds 16 bytes; anything longer would overrun it.
bool ScsiTransport::ValidCdb(const std::uint8_t* cdb, int cdbLength)
{
    return cdb != nullptr && cdbLength >= 1 && cdbLength <= 16;
}
