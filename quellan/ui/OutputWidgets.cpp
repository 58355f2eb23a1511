#include "ui/OutputWidgets.h"

#include "ui/GuiThreadCall.h"

int QtLogList::AppendItem(const QString& line)
{
    list_->addItem(line);
    return list_->count() - 1;
}

void QtLogList::SelectItem(int index)
{
    if (QListWidgetItem* item = list_->item(index)) {
        list_->setCurrentItem(item);
        list_->scrollToItem(item);
    }
}

int QtLogList::AddLine(const char* text)
{
    // The text is copied before the call crosses threads.
    const QString line = QString::fromLocal8Bit(text);
    int index = -1;
    CallOnOwnerThread(list_, [&] { index = AppendItem(line); });
    return index;
}

void QtLogList::SetHorizontalExtent(int pixels)
{
    PostToOwnerThread(list_, [this, pixels] {
        extent_ = pixels;
        list_->setHorizontalScrollBarPolicy(pixels > 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    });
}

void QtLogList::SelectLine(int index)
{
    CallOnOwnerThread(list_, [&] { SelectItem(index); });
}

void QtLogList::Repaint()
{
    CallOnOwnerThread(list_, [&] { list_->viewport()->update(); });
}

void QtLogList::ShowLine(const char* text, bool select)
{
    PostToOwnerThread(list_, [this, line = QString::fromLocal8Bit(text), select] {
        const int index = AppendItem(line);
        if (select) {
            selectPending_ = index;
        }
        // Redrawing and scrolling once for a batch of lines looks the same as
        // once per line and keeps a long batch from costing the square of its length.
        gui_thread_call::PostedCalls::Instance().AtBatchEnd(this, list_, [this] { ShowBatchEnd(); });
    });
}

void QtLogList::ShowBatchEnd()
{
    if (selectPending_ >= 0) {
        SelectItem(selectPending_);
        selectPending_ = -1;
    }
    list_->viewport()->update();
}

void QtLogList::WaitUntilShown()
{
    CallOnOwnerThread(list_, [] {});
}

int QtLogList::LineCount() const
{
    int count = 0;
    CallOnOwnerThread(list_, [&] { count = list_->count(); });
    return count;
}

TextBuffer QtLogList::LineAt(int index) const
{
    TextBuffer line;
    CallOnOwnerThread(list_, [&] {
        if (const QListWidgetItem* item = list_->item(index)) {
            line.Assign(item->text().toLocal8Bit().constData());
        }
    });
    return line;
}

void QtLogList::Clear()
{
    CallOnOwnerThread(list_, [&] { list_->clear(); });
}

void QtProgress::Enable()
{
    PostToOwnerThread(bar_, [this] { bar_->setEnabled(true); });
}

void QtProgress::Advance(int delta)
{
    PostToOwnerThread(bar_, [this, delta] {
        // A bar that was never set reads below its range; it starts from the bottom.
        const int from = std::max(bar_->value(), bar_->minimum());
        bar_->setValue(std::min(bar_->maximum(), from + delta));
    });
}

void QtProgress::Repaint()
{
    PostToOwnerThread(bar_, [this] { bar_->repaint(); });
}
