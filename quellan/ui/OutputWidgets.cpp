#include "ui/OutputWidgets.h"

#include "ui/GuiThreadCall.h"

int QtLogList::AddLine(const char* text)
{
    // The text is copied before the call crosses threads.
    const QString line = QString::fromLocal8Bit(text);
    int index = -1;
    CallOnOwnerThread(list_, [&] {
        list_->addItem(line);
        index = list_->count() - 1;
    });
    return index;
}

void QtLogList::SetHorizontalExtent(int pixels)
{
    CallOnOwnerThread(list_, [&] {
        extent_ = pixels;
        list_->setHorizontalScrollBarPolicy(pixels > 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    });
}

void QtLogList::SelectLine(int index)
{
    CallOnOwnerThread(list_, [&] {
        if (QListWidgetItem* item = list_->item(index)) {
            list_->setCurrentItem(item);
            list_->scrollToItem(item);
        }
    });
}

void QtLogList::Repaint()
{
    CallOnOwnerThread(list_, [&] { list_->viewport()->repaint(); });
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
    CallOnOwnerThread(bar_, [&] { bar_->setEnabled(true); });
}

void QtProgress::Advance(int delta)
{
    CallOnOwnerThread(bar_, [&] {
        // A bar that was never set reads below its range; it starts from the bottom.
        const int from = std::max(bar_->value(), bar_->minimum());
        bar_->setValue(std::min(bar_->maximum(), from + delta));
    });
}

void QtProgress::Repaint()
{
    CallOnOwnerThread(bar_, [&] { bar_->repaint(); });
}
