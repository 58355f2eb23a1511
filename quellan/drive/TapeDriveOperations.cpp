/*
 * Builds the single object that serves all five command groups, which share one OperationGroup
 * base through virtual inheritance.
 */
#include "drive/TapeDriveOperations.h"

// As the most derived class, this constructor's OperationGroup initializer is the one that runs;
// the groups' own are skipped.
TapeDriveOperations::TapeDriveOperations(OperationContext& context, DriveCommandSet& commandSet,
                                         ScsiTransport& transport, int platformCode)
    : OperationGroup(context, commandSet, transport, platformCode),
      TapeTestOperations(context, commandSet, transport, platformCode),
      RetrievalOperations(context, commandSet, transport, platformCode),
      SettingsOperations(context, commandSet, transport, platformCode),
      ManualOperations(context, commandSet, transport, platformCode),
      UpgradeOperations(context, commandSet, transport, platformCode)
{
}

TapeDriveOperations::~TapeDriveOperations() = default;
