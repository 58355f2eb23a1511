/*
 * Shows modal message boxes and file dialogs over parent_, all message boxes under one title.
 * Messages have only an Ok button; a confirmation is true only for Ok. The file dialogs return the
 * first selected path, or nullopt when the dialog is cancelled or nothing is selected.
 */
#include <QFileDialog>
#include <QMessageBox>

#include "ui/DialogTemplate.h"
#include "ui/UiDialogs.h"

namespace {

const QString kBoxTitle = QStringLiteral("Quellan");

}  // namespace

void QtUiDialogs::ShowMessage(const std::string& text, MessageIcon icon)
{
    QMessageBox box(parent_);
    box.setWindowTitle(kBoxTitle);
    box.setText(QString::fromStdString(text));
    // Any icon other than Information or Warning shows none.
    box.setIcon(icon == MessageIcon::Information ? QMessageBox::Information
                : icon == MessageIcon::Warning   ? QMessageBox::Warning
                                                 : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

bool QtUiDialogs::ConfirmWarning(const std::string& text)
{
    QMessageBox box(QMessageBox::Warning, kBoxTitle, QString::fromStdString(text),
                    QMessageBox::Ok | QMessageBox::Cancel, parent_);
    // Cancel is the default, so Enter or Escape does not confirm.
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

std::optional<std::string> QtUiDialogs::OpenFile(const OpenFileRequest& request)
{
    QFileDialog dialog(parent_, QString::fromStdString(request.title));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The request's filter goes through QtFileFilter before Qt reads it; an empty filter is passed
    // along unchecked.
    dialog.setNameFilter(QString::fromStdString(QtFileFilter(request.filter.c_str())));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front().toStdString();
}

std::optional<std::string> QtUiDialogs::SaveFile(const SaveFileRequest& request)
{
    QFileDialog dialog(parent_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt's overwrite question is turned off whenever the request does not ask for it.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
    if (!request.filter.empty()) {
        dialog.setNameFilter(QString::fromStdString(QtFileFilter(request.filter.c_str())));
    }
    if (!request.defaultExtension.empty()) {
        // Qt adds this suffix to a typed name that has none.
        dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
    }
    if (!request.initialName.empty()) {
        dialog.selectFile(QString::fromStdString(request.initialName));
    }
    // A cancelled dialog or an empty selection gives nullopt.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front().toStdString();
}
