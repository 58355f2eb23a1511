// The drive operations as the command engine holds them: one object per
// group of commands (app/OperationGroups.h), and the decision whether the
// current drive is served by a command at all.
#pragma once

#include "app/OperationGroups.h"

class TapeDevice;
struct CommandRefusal;
struct CommandRow;

class DriveOperations {
public:
    virtual ~DriveOperations() = default;

    virtual TapeTestCommands& TapeTests() = 0;
    virtual RetrievalCommands& Retrieval() = 0;
    virtual SettingsCommands& Settings() = 0;
    virtual ManualCommands& Manual() = 0;
    virtual UpgradeCommands& Upgrade() = 0;

    // The refusal the engine writes instead of running the row's command on
    // drive, or null when the drive's family and capabilities serve it. The
    // answer comes from the command table (FindRefusal).
    virtual const CommandRefusal* RefusalFor(const CommandRow& row, const TapeDevice& drive) const;
};
