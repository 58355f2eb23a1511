// The diagnostic operations as the command engine calls them. Each works on
// the engine's current drive and parsed command and reports only through
// output lines; the result is true on success.
#pragma once

class TapeDevice;

class DriveOperations {
public:
    virtual ~DriveOperations() = default;

    virtual bool RunReadWriteTest() = 0;                                          // rwtest
    virtual bool RunCompressionTest() = 0;                                        // ctest
    virtual bool UpgradeFirmware() = 0;                                           // upgrade
    virtual bool ReadTrace() = 0;                                                 // trace
    virtual bool ResidentSelfTest() = 0;                                          // etest
    virtual bool ParkArmCommand(bool park) = 0;                                   // park, unpark
    virtual bool SetSettings(int speed, int compressionMode, int loadMode) = 0;   // set; -1 leaves alone
    virtual bool ShowSettings(bool speed, bool compressionMode, bool loadMode) = 0;  // get
    virtual bool ReadEeprom() = 0;                                                // eeprom
    virtual bool ReadCartridgeMemory() = 0;                                       // cmemory
    virtual bool SetCompressionCommand(bool on) = 0;                              // enablecomp, disablecomp
    virtual bool CompressionStatus() = 0;                                         // compstatus
    virtual bool PrintLogPages() = 0;                                             // logpages
    virtual bool Retension() = 0;                                                 // retension

    // Whether the firmware image at path is newer than the current drive's
    // firmware; asked before an upgrade starts.
    virtual bool IsImageNewer(const char* path) = 0;

    // The connection, identity and (when known) serial lines, then " ".
    virtual void PrintDeviceHeader(TapeDevice& drive) = 0;
};
