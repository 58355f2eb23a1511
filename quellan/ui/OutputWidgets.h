// The engine's output controls over Qt widgets: the log list and the two
// progress bars of a page. Calls from other threads run on the widget's own:
// those that return nothing are queued there in order without waiting, the
// others wait until everything queued before them has been shown.
#pragma once

#include <QListWidget>
#include <QProgressBar>

#include "app/OutputControls.h"

class QtLogList : public LogListControl {
public:
    explicit QtLogList(QListWidget* list) : list_(list) {}

    int AddLine(const char* text) override;
    void SetHorizontalExtent(int pixels) override;
    void SelectLine(int index) override;
    void Repaint() override;
    int LineCount() const override;
    TextBuffer LineAt(int index) const override;
    void ShowLine(const char* text, bool select) override;
    void WaitUntilShown() override;

    // Empties the list; the extent stays as it is.
    void Clear();
    int HorizontalExtent() const { return extent_; }

private:
    // These run on the list's own thread.
    int AppendItem(const QString& line);
    void SelectItem(int index);
    void ShowBatchEnd();

    QListWidget* list_;
    int extent_ = 0;
    int selectPending_ = -1;  // the last line shown that asked to be selected
};

class QtProgress : public ProgressControl {
public:
    explicit QtProgress(QProgressBar* bar) : bar_(bar) {}

    void Enable() override;
    void Advance(int delta) override;
    void Repaint() override;

private:
    QProgressBar* bar_;
};
