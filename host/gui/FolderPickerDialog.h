#pragma once

#include "host/gui/GuiTexts.h"

#include <QDialog>

#include <optional>
#include <string>

class QDialogButtonBox;
class QTreeView;

namespace mailhost {

class FolderTreeModel;
class MaildirStore;

// The folder picker: the store's mail folders as a tree; OK (or a double
// click, or Enter) takes the selected one, Cancel and Esc take none. The
// contacts folder is not offered: what is picked receives mail. Host thread
// only; the store must outlive the dialog.
class FolderPickerDialog : public QDialog {
    Q_OBJECT

public:
    FolderPickerDialog(MaildirStore& store, const GuiTexts& texts, const QString& title,
                       QWidget* parent = nullptr);

    // Selects that folder at the start (the current one, say).
    void select(const std::string& folderEntryId);
    // The folder selected now; empty when none.
    std::string selectedFolder() const;
    QTreeView* tree() const { return m_tree; }
    QDialogButtonBox* buttons() const { return m_buttons; }

    // Runs the picker modally; nullopt when the user cancelled.
    static std::optional<std::string> pick(MaildirStore& store, const GuiTexts& texts,
                                           const QString& title, QWidget* parent,
                                           const std::string& initial = std::string());

private:
    void updateOk();

    FolderTreeModel* m_model;
    QTreeView* m_tree;
    QDialogButtonBox* m_buttons;
};

} // namespace mailhost
