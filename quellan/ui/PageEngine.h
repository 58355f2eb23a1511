// What a page asks of the application: the command engine's busy flag, beep,
// command runner, log and flags, and the platform code. The program passes
// the real engine; tests pass a recorder.
#pragma once

#include "app/OutputControls.h"

class CommandEngine;

class PageEngine {
public:
    virtual ~PageEngine() = default;
    virtual bool IsBusy() const = 0;
    virtual void BeepBusy() = 0;
    virtual void RunCommand(const char* text) = 0;
    virtual bool SaveLog(const char* fileName) = 0;
    virtual void SetOutputWindows(LogListControl* list, ProgressControl* writeBar, ProgressControl* readBar) = 0;
    virtual bool SetOutputFile(const char* path) = 0;
    virtual bool ErrorReport() const = 0;
    virtual bool IgnoreVersion() const = 0;
    virtual int PlatformCode() const = 0;
    // An operator hot key; true when it was one of the engine's.
    virtual bool HandleHotKey(int identifier, unsigned modifiers) = 0;
    // The sheet the engine asks for the active page.
    virtual void SetSheet(DeviceSheet* sheet) = 0;
};

class EnginePageAdapter : public PageEngine {
public:
    EnginePageAdapter(CommandEngine& engine, int platformCode) : engine_(engine), platformCode_(platformCode) {}

    bool IsBusy() const override;
    void BeepBusy() override;
    void RunCommand(const char* text) override;
    bool SaveLog(const char* fileName) override;
    void SetOutputWindows(LogListControl* list, ProgressControl* writeBar, ProgressControl* readBar) override;
    bool SetOutputFile(const char* path) override;
    bool ErrorReport() const override;
    bool IgnoreVersion() const override;
    int PlatformCode() const override { return platformCode_; }
    bool HandleHotKey(int identifier, unsigned modifiers) override;
    void SetSheet(DeviceSheet* sheet) override;

private:
    CommandEngine& engine_;
    int platformCode_;
};
