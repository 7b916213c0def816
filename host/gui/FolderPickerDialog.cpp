/*
 * Builds a modal chooser over its own FolderTreeModel, with the contacts folder left out and
 * counting off, so the tree only names folders and never reads their directories. pick()
 * constructs the dialog, preselects the initial folder, runs it with exec() and returns the entry
 * id of the tree's current row. OK stays enabled only while some row is current: updateOk runs at
 * construction, after select() and on every change of the current index. Activating a row (double
 * click or Enter) makes it current and accepts at once.
 */
#include "host/gui/FolderPickerDialog.h"

#include "host/gui/FolderTreeModel.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace mailhost {

FolderPickerDialog::FolderPickerDialog(MaildirStore& store, const GuiTexts& texts,
                                       const QString& title, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("folderPicker"));
    setWindowTitle(title);
    FolderTreeModel::Options options;
    options.mailFoldersOnly = true;
    // With counts off, recount and setCounts do nothing, so the picker opens without reading any
    // folder's messages.
    options.counts = false;
    m_model = new FolderTreeModel(store, texts, options, this);
    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("folders"));
    m_tree->setModel(m_model);
    m_tree->header()->hide();
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // The model built its whole tree in its constructor, so this one call opens every level.
    m_tree->expandAll();
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_tree, &QTreeView::activated, this, [this](const QModelIndex& index) {
        if (index.isValid()) {
            // Making the activated row current before accepting lets selectedFolder report that
            // row, even if it was not yet the current one.
            m_tree->setCurrentIndex(index);
            accept();
        }
    });
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &FolderPickerDialog::updateOk);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tree);
    layout->addWidget(m_buttons);
    resize(340, 400);
    updateOk();
}

void FolderPickerDialog::select(const std::string& folderEntryId) {
    // An empty or unknown id gives an invalid index; the current row is then left as it was (none
    // at first) and OK stays disabled.
    const QModelIndex index = m_model->indexOf(folderEntryId);
    if (index.isValid()) {
        m_tree->setCurrentIndex(index);
    }
    updateOk();
}

std::string FolderPickerDialog::selectedFolder() const {
    const QModelIndex index = m_tree->currentIndex();
    return index.isValid() ? FolderTreeModel::entryId(index) : std::string();
}

void FolderPickerDialog::updateOk() {
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(!selectedFolder().empty());
}

std::optional<std::string> FolderPickerDialog::pick(MaildirStore& store, const GuiTexts& texts,
                                                    const QString& title, QWidget* parent,
                                                    const std::string& initial) {
    FolderPickerDialog dialog(store, texts, title, parent);
    dialog.select(initial);
    // An accepted dialog with no current row still yields nullopt, so a returned id is never
    // empty.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFolder().empty()) {
        return std::nullopt;
    }
    return dialog.selectedFolder();
}

} // namespace mailhost
