// What a drive operation may see of the command that runs it: the drive of
// the active page, the parsed options, the operator's switches and the output
// sink. The engine provides it; operations never reach the engine itself.
#pragma once

#include "app/OutputChannel.h"
#include "app/ParsedCommand.h"

class TapeDevice;

class OperationContext {
public:
    virtual ~OperationContext() = default;

    // Null when there is no drive.
    virtual TapeDevice* CurrentDrive() const = 0;
    virtual const ParsedCommand& Parsed() const = 0;
    virtual OutputChannel& Output() = 0;

    virtual bool RetensionOnLoad() const = 0;
    virtual bool IgnoreVersion() const = 0;
    virtual bool OemOverride() const = 0;
    virtual bool ErrorReport() const = 0;

    // True once the operator asked the running command to stop; long
    // operations look at it between drive commands and end as they would
    // have ended (a tape test rewinds first). A firmware download never does.
    virtual bool StopRequested() const { return false; }
};
