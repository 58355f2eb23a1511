// Every modal box and file dialog the sheet and its pages show goes through
// this interface, so that tests answer them instead of an operator.
#pragma once

#include <optional>
#include <string>

enum class MessageIcon { None, Information, Warning };

struct OpenFileRequest {
    std::string title;
    std::string filter;  // "Text (*.x)|*.x||" form
};

struct SaveFileRequest {
    std::string filter;            // "Text (*.x)|*.x||" form; empty for none
    std::string defaultExtension;  // without the dot; empty for none
    std::string initialName;
    bool overwritePrompt = false;
};

class UiDialogs {
public:
    virtual ~UiDialogs() = default;
    // A box with an OK button.
    virtual void ShowMessage(const std::string& text, MessageIcon icon) = 0;
    // A box with the warning icon and OK/Cancel; true for OK.
    virtual bool ConfirmWarning(const std::string& text) = 0;
    // The chosen path; nothing when the operator cancelled.
    virtual std::optional<std::string> OpenFile(const OpenFileRequest& request) = 0;
    virtual std::optional<std::string> SaveFile(const SaveFileRequest& request) = 0;
};

// The real boxes and dialogs, parented to the given window.
class QWidget;
class QtUiDialogs : public UiDialogs {
public:
    explicit QtUiDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    void SetParent(QWidget* parent) { parent_ = parent; }

    void ShowMessage(const std::string& text, MessageIcon icon) override;
    bool ConfirmWarning(const std::string& text) override;
    std::optional<std::string> OpenFile(const OpenFileRequest& request) override;
    std::optional<std::string> SaveFile(const SaveFileRequest& request) override;

private:
    QWidget* parent_;
};
