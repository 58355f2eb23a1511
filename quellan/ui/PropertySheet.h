// A modal property sheet: one tab per page and a single Exit button, which is
// the sheet's cancel. The active page is created and initialised the first
// time it is shown.
#pragma once

#include <QDialog>
#include <vector>

class CPropertyPage;
class QPushButton;
class QTabWidget;

class CPropertySheet : public QDialog {
    Q_OBJECT
public:
    CPropertySheet(const QString& caption, QWidget* parent = nullptr, int firstPage = 0);
    ~CPropertySheet() override;

    // The sheet owns the page from here on.
    void AddPage(CPropertyPage* page, const QString& title);
    int PageCount() const { return int(pages_.size()); }
    CPropertyPage* Page(int index) const;
    int GetActiveIndex() const;
    CPropertyPage* GetActivePage() const;
    void SetActivePage(int index);

    QTabWidget* Tabs() const { return tabs_; }
    QPushButton* ExitButton() const { return exitButton_; }

    int DoModal();

protected:
    // Runs before the sheet is first shown.
    virtual void OnInitDialog();
    // The Exit button and the window's close box; the base closes the sheet.
    virtual void OnCancel();
    // A tab was chosen; the base accepts every change.
    virtual void OnPageChanged(int index) { (void)index; }

    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    QTabWidget* tabs_;
    QPushButton* exitButton_;
    std::vector<CPropertyPage*> pages_;
    int firstPage_;
    bool initialized_ = false;
};
