// A property page built from a dialog template: its controls are created from
// the table and found by id; member values move to and from the controls
// through DoDataExchange.
#pragma once

#include <QWidget>
#include <map>
#include <string>

#include "ui/DialogTemplate.h"

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QListWidget;
class QProgressBar;

// One exchange pass: towards the members when saving, else towards the controls.
class DataExchange {
public:
    DataExchange(bool saveAndValidate, const std::map<int, QWidget*>& controls)
        : save_(saveAndValidate), controls_(controls)
    {
    }
    bool Saving() const { return save_; }
    void Text(int id, std::string& member);
    void Check(int id, bool& member);

private:
    bool save_;
    const std::map<int, QWidget*>& controls_;
};

class CPropertyPage : public QWidget {
    Q_OBJECT
public:
    CPropertyPage(const DialogTemplate& dialog, QWidget* parent = nullptr);

    const DialogTemplate& Template() const { return dialog_; }
    // Null for an id the template does not have.
    QWidget* Control(int id) const;
    QAbstractButton* Button(int id) const;
    QLineEdit* Edit(int id) const;
    QComboBox* DropDown(int id) const;
    QListWidget* List(int id) const;
    QProgressBar* Progress(int id) const;

    bool HasControl(int id) const { return Control(id) != nullptr; }
    void ShowControl(int id, bool show);
    void EnableControl(int id, bool enable);
    void SetCheck(int id, bool checked);
    bool IsChecked(int id) const;
    // Selects the whole text of an edit and scrolls it into view.
    void SelectAllText(int id);

    // Moves member values to the controls (false) or back (true).
    void UpdateData(bool saveAndValidate);

    // The pixel size the template asks for.
    QSize TemplateSize() const;

    // Called once, when the sheet first activates the page.
    void EnsureInitialized();
    bool Initialized() const { return initialized_; }

protected:
    virtual void DoDataExchange(DataExchange& exchange) { (void)exchange; }
    virtual bool OnInitDialog() { return true; }

private:
    void CreateControls();
    QWidget* CreateControl(const ControlEntry& entry);

    const DialogTemplate& dialog_;
    DialogUnits units_;
    std::map<int, QWidget*> controls_;
    bool initialized_ = false;
};
