// The engine's operator services in the window program: its warning boxes go
// through the sheet's dialogs, its beep through the desktop.
#pragma once

#include "app/OutputControls.h"
#include "startup/DiagnosticsApplication.h"
#include "ui/UiDialogs.h"

class DialogOperator : public OperatorDialogs, public StartupMessages {
public:
    explicit DialogOperator(UiDialogs& dialogs) : dialogs_(dialogs) {}
    bool ConfirmWarning(const char* text) override { return dialogs_.ConfirmWarning(text); }
    void ShowMessage(const char* text) override { dialogs_.ShowMessage(text, MessageIcon::None); }

private:
    UiDialogs& dialogs_;
};

class DesktopBeeper : public Beeper {
public:
    // Holds the caller for the tone's length, as a system beep does.
    void Beep(unsigned frequencyHz, unsigned durationMs) override;
};
