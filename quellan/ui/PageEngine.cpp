/*
 * Forwards each page request unchanged to the wrapped command engine; only the platform code is
 * answered from the value given at construction. The adapter holds a reference, so the engine must
 * outlive it.
 */
#include "ui/PageEngine.h"

#include "app/CommandEngine.h"

bool EnginePageAdapter::IsBusy() const { return engine_.IsBusy(); }
void EnginePageAdapter::BeepBusy() { engine_.BeepBusy(); }
void EnginePageAdapter::RunCommand(const char* text) { engine_.RunCommand(text); }
bool EnginePageAdapter::SaveLog(const char* fileName) { return engine_.SaveLog(fileName); }
// The three controls are passed through as they stand; the adapter keeps none of them.
void EnginePageAdapter::SetOutputWindows(LogListControl* list, ProgressControl* writeBar, ProgressControl* readBar)
{
    engine_.SetOutputWindows(list, writeBar, readBar);
}
bool EnginePageAdapter::SetOutputFile(const char* path) { return engine_.SetOutputFile(path); }
bool EnginePageAdapter::ErrorReport() const { return engine_.ErrorReport(); }
bool EnginePageAdapter::IgnoreVersion() const { return engine_.IgnoreVersion(); }
bool EnginePageAdapter::HandleHotKey(int identifier, unsigned modifiers)
{
    return engine_.HandleHotKey(identifier, modifiers);
}
void EnginePageAdapter::SetSheet(DeviceSheet* sheet) { engine_.SetSheet(sheet); }
