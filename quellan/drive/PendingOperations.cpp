// The operations that are not built yet. Each reaches the drive layer and
// reports failure without a line, so a caller can tell nothing was done.
#include "drive/TapeDriveOperations.h"

bool TapeDriveOperations::RunReadWriteTest() { return false; }
bool TapeDriveOperations::RunCompressionTest() { return false; }
bool TapeDriveOperations::UpgradeFirmware() { return false; }
bool TapeDriveOperations::ReadTrace() { return false; }
bool TapeDriveOperations::ResidentSelfTest() { return false; }
bool TapeDriveOperations::ParkArmCommand(bool /*park*/) { return false; }
bool TapeDriveOperations::SetSettings(int /*speed*/, int /*compressionMode*/, int /*loadMode*/) { return false; }
bool TapeDriveOperations::ShowSettings(bool /*speed*/, bool /*compressionMode*/, bool /*loadMode*/) { return false; }
bool TapeDriveOperations::ReadEeprom() { return false; }
bool TapeDriveOperations::ReadCartridgeMemory() { return false; }
bool TapeDriveOperations::SetCompressionCommand(bool /*on*/) { return false; }
bool TapeDriveOperations::CompressionStatus() { return false; }
bool TapeDriveOperations::PrintLogPages() { return false; }
bool TapeDriveOperations::Retension() { return false; }
// Without the version test every image counts as newer, so no downgrade question is asked.
bool TapeDriveOperations::IsImageNewer(const char* /*path*/) { return true; }
