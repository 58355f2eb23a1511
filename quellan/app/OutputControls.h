// What the command engine needs of the operator's screen: the page's log
// list, its two progress bars, the property sheet, message boxes and the beep.
// The Qt pages, the command-line front end and the tests each supply these.
//
// Output calls may come from a command's worker thread. An implementation
// whose controls belong to another thread carries each call over to that
// thread, so the worker never touches a control. Calls that return nothing
// may be queued there without waiting, as long as every call takes effect in
// the order it was made; a call that returns something, and WaitUntilShown,
// return only once everything before them has taken effect.
#pragma once

// Beep is a Windows call that the platform routes by name on Windows; every
// file sees the member under that one name.
#include "platform/win32.h"
#include "util/TextBuffer.h"

class TapeDevice;

class LogListControl {
public:
    virtual ~LogListControl() = default;
    // Appends a line at the end and returns its index.
    virtual int AddLine(const char* text) = 0;
    virtual void SetHorizontalExtent(int pixels) = 0;
    // Selects the line and scrolls it into view.
    virtual void SelectLine(int index) = 0;
    virtual void Repaint() = 0;
    virtual int LineCount() const = 0;
    // Empty for an index outside 0 .. LineCount()-1.
    virtual TextBuffer LineAt(int index) const = 0;
    // Appends a line, redraws the list and, when asked, selects the new line:
    // the three steps above as one call, so a list on another thread is
    // reached once per line.
    virtual void ShowLine(const char* text, bool select)
    {
        const int index = AddLine(text);
        Repaint();
        if (select) {
            SelectLine(index);
        }
    }
    // Returns once every line and progress step written so far is on screen.
    virtual void WaitUntilShown() {}
};

class ProgressControl {
public:
    virtual ~ProgressControl() = default;
    virtual void Enable() = 0;
    virtual void Advance(int delta) = 0;
    virtual void Repaint() = 0;
};

// The property sheet, as far as the engine sees it.
class DeviceSheet {
public:
    virtual ~DeviceSheet() = default;
    // Page index and device index are the same number.
    virtual int ActivePageIndex() const = 0;
    // A firmware upgrade of this device has completed: redraw its page header.
    virtual void OnFirmwareSuccess(TapeDevice& device) = 0;
};

class OperatorDialogs {
public:
    virtual ~OperatorDialogs() = default;
    // A modal box with the warning icon and OK/Cancel; true when OK was chosen.
    virtual bool ConfirmWarning(const char* text) = 0;
};

class Beeper {
public:
    virtual ~Beeper() = default;
    // Returns when the tone has ended.
    virtual void Beep(unsigned frequencyHz, unsigned durationMs) = 0;
};
