/*
 * A modal QDialog holds a tab widget of pages and one Exit button. A tab change initialises the
 * newly shown page, then calls OnPageChanged. The first show runs OnInitDialog once, which makes
 * firstPage_ active. Exit, Escape and the close box all end in OnCancel.
 */
#include "ui/PropertySheet.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/PropertyPage.h"

CPropertySheet::CPropertySheet(const QString& caption, QWidget* parent, int firstPage)
    : QDialog(parent), tabs_(new QTabWidget(this)), exitButton_(new QPushButton(QStringLiteral("Exit"), this)),
      firstPage_(firstPage)
{
    setWindowTitle(caption);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);
    exitButton_->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(exitButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addLayout(buttons);
    connect(exitButton_, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (CPropertyPage* page = Page(index)) {
            page->EnsureInitialized();
        }
        OnPageChanged(index);
    });
}

CPropertySheet::~CPropertySheet() = default;

void CPropertySheet::AddPage(CPropertyPage* page, const QString& title)
{
    pages_.push_back(page);
    tabs_->addTab(page, title);
}

CPropertyPage* CPropertySheet::Page(int index) const
{
    // Out-of-range indexes, including -1 for no tab, give null.
    return index >= 0 && index < PageCount() ? pages_[std::size_t(index)] : nullptr;
}

int CPropertySheet::GetActiveIndex() const { return tabs_->currentIndex(); }
CPropertyPage* CPropertySheet::GetActivePage() const { return Page(GetActiveIndex()); }

void CPropertySheet::SetActivePage(int index)
{
    if (CPropertyPage* page = Page(index)) {
        tabs_->setCurrentIndex(index);
        // Needed even when the index is already current, because setCurrentIndex then emits no
        // currentChanged.
        page->EnsureInitialized();
    }
}

int CPropertySheet::DoModal() { return exec(); }

void CPropertySheet::OnInitDialog()
{
    SetActivePage(firstPage_);
}

void CPropertySheet::showEvent(QShowEvent* event)
{
    // showEvent comes on every show; the flag keeps OnInitDialog to the first.
    if (!initialized_) {
        initialized_ = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

// Calls QDialog::reject directly; this class's reject would route straight back here.
void CPropertySheet::OnCancel() { QDialog::reject(); }

// Escape and the close box take the same way as Exit.
void CPropertySheet::reject() { OnCancel(); }
