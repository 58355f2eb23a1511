/*
 * DataExchange moves values between members and controls, looked up by id in the page's map, in
 * the one direction fixed by its save flag. CPropertyPage creates one Qt widget per template entry
 * at construction, places it in dialog units and records it under its id. Lookups return null for
 * an absent id, and the typed accessors also return null for a control of another type; the
 * setters ignore such ids. UpdateData runs the virtual DoDataExchange over the map, and
 * EnsureInitialized runs OnInitDialog at most once.
 */
#include "ui/PropertyPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

void DataExchange::Text(int id, std::string& member)
{
    // An id the template lacks is skipped, and so is any control that is neither a line edit nor a
    // label.
    const auto found = controls_.find(id);
    if (found == controls_.end()) {
        return;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(found->second)) {
        if (save_) {
            member = edit->text().toStdString();
        } else if (edit->text().toStdString() != member) {
            edit->setText(QString::fromStdString(member));
        }
    } else if (auto* label = qobject_cast<QLabel*>(found->second)) {
        if (save_) {
            member = label->text().toStdString();
        } else {
            label->setText(QString::fromStdString(member));
        }
    }
}

void DataExchange::Check(int id, bool& member)
{
    const auto found = controls_.find(id);
    if (found == controls_.end()) {
        return;
    }
    // Any button kind is accepted: check box, radio button or push button.
    if (auto* button = qobject_cast<QAbstractButton*>(found->second)) {
        if (save_) {
            member = button->isChecked();
        } else {
            button->setChecked(member);
        }
    }
}

CPropertyPage::CPropertyPage(const DialogTemplate& dialog, QWidget* parent)
    : QWidget(parent), dialog_(dialog), units_(DialogUnits::ForFont(DialogFont()))
{
    // Set before the controls are created so that they inherit it; units_ must already be
    // computed, since every geometry below uses it.
    setFont(DialogFont());
    CreateControls();
    setMinimumSize(TemplateSize());
}

QSize CPropertyPage::TemplateSize() const { return QSize(units_.X(dialog_.width), units_.Y(dialog_.height)); }

void CPropertyPage::CreateControls()
{
    // Group boxes go to the back so that the controls inside them stay clickable.
    for (const ControlEntry& entry : dialog_.controls) {
        QWidget* control = CreateControl(entry);
        // An object name such as "control42" for id 42.
        control->setObjectName(QStringLiteral("control%1").arg(entry.id));
        control->setGeometry(units_.X(entry.x), units_.Y(entry.y), units_.X(entry.width), units_.Y(entry.height));
        if (entry.kind == ControlKind::DropDownList) {
            // The template's height is that of the open list.
            control->resize(control->width(), std::max(units_.Y(12), control->sizeHint().height()));
        }
        // A control starts hidden when its style says so or its panel is Never.
        control->setVisible((entry.style & ControlStyle::kHidden) == 0 && entry.panel != Panel::Never);
        if (entry.kind == ControlKind::GroupBox) {
            control->lower();
        }
        // A duplicate id replaces the earlier map entry, and Control returns only the later
        // widget.
        controls_[entry.id] = control;
    }
}

QWidget* CPropertyPage::CreateControl(const ControlEntry& entry)
{
    // A null text becomes an empty string.
    const QString text = QString::fromUtf8(entry.text != nullptr ? entry.text : "");
    switch (entry.kind) {
    case ControlKind::Static: {
        auto* label = new QLabel(text, this);
        label->setWordWrap((entry.style & ControlStyle::kWordWrap) != 0);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    case ControlKind::GroupBox: return new QGroupBox(text, this);
    case ControlKind::RadioButton: return new QRadioButton(text, this);
    case ControlKind::CheckBox: return new QCheckBox(text, this);
    case ControlKind::PushButton: {
        auto* button = new QPushButton(text, this);
        // Not auto-default, so Enter in the page does not press it.
        button->setAutoDefault(false);
        return button;
    }
    case ControlKind::Edit: return new QLineEdit(this);
    case ControlKind::ProgressBar: {
        auto* bar = new QProgressBar(this);
        bar->setOrientation((entry.style & ControlStyle::kVertical) != 0 ? Qt::Vertical : Qt::Horizontal);
        bar->setTextVisible(false);
        // A fixed 0 to 100 range, which QtProgress::Advance clamps to.
        bar->setRange(0, 100);
        bar->setValue(0);
        return bar;
    }
    case ControlKind::DropDownList: {
        auto* combo = new QComboBox(this);
        for (const char* item : entry.items) {
            combo->addItem(QString::fromUtf8(item));
        }
        return combo;
    }
    case ControlKind::ListBox: {
        auto* list = new QListWidget(this);
        if ((entry.style & ControlStyle::kNoSelection) != 0) {
            list->setSelectionMode(QAbstractItemView::NoSelection);
        }
        // Wide lines get a scroll range only once one has been written.
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setUniformItemSizes(true);
        return list;
    }
    }
    // An unmatched kind still yields a plain widget, so the map never holds null.
    return new QWidget(this);
}

QWidget* CPropertyPage::Control(int id) const
{
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

// qobject_cast gives null for a null control or one of another type.
QAbstractButton* CPropertyPage::Button(int id) const { return qobject_cast<QAbstractButton*>(Control(id)); }
QLineEdit* CPropertyPage::Edit(int id) const { return qobject_cast<QLineEdit*>(Control(id)); }
QComboBox* CPropertyPage::DropDown(int id) const { return qobject_cast<QComboBox*>(Control(id)); }
QListWidget* CPropertyPage::List(int id) const { return qobject_cast<QListWidget*>(Control(id)); }
QProgressBar* CPropertyPage::Progress(int id) const { return qobject_cast<QProgressBar*>(Control(id)); }

void CPropertyPage::ShowControl(int id, bool show)
{
    if (QWidget* control = Control(id)) {
        control->setVisible(show);
    }
}

void CPropertyPage::EnableControl(int id, bool enable)
{
    if (QWidget* control = Control(id)) {
        control->setEnabled(enable);
    }
}

void CPropertyPage::SetCheck(int id, bool checked)
{
    if (QAbstractButton* button = Button(id)) {
        button->setChecked(checked);
    }
}

bool CPropertyPage::IsChecked(int id) const
{
    const QAbstractButton* button = Button(id);
    // False for an absent id or a control that is not a button.
    return button != nullptr && button->isChecked();
}

void CPropertyPage::SelectAllText(int id)
{
    if (QLineEdit* edit = Edit(id)) {
        edit->setFocus();
        edit->selectAll();
    }
}

void CPropertyPage::UpdateData(bool saveAndValidate)
{
    // The exchange borrows the map only for the length of this call.
    DataExchange exchange(saveAndValidate, controls_);
    DoDataExchange(exchange);
}

void CPropertyPage::EnsureInitialized()
{
    if (!initialized_) {
        // Set before the call, so a re-entrant call does not run OnInitDialog twice; its result is
        // ignored.
        initialized_ = true;
        OnInitDialog();
    }
}
