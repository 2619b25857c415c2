#pragma once

#include "window/toolkit/disk/folderreader.h"
#include "window/toolkit/disk/packednames.h"

#include <QAbstractListModel>
#include <QString>
#include <memory>
#include <vector>

namespace toolkit {

// A list model whose rows from firstNameRow() on are a folder's names, as a
// FolderReader lists them, kept packed (see packednames.h). A new listing
// keeps what the view holds on to (the chosen entry, the highlighted one) on
// the same names, wherever they move.
class NameListModel : public QAbstractListModel {
public:
    NameListModel();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;

    qsizetype nameCount() const { return names_->size(); }
    // The names as they are now, to hand to a reading.
    SharedNames names() const { return names_; }
    // The exact name of a row at or after firstNameRow().
    QString nameAt(int row) const;
    bool isNameRow(int row) const;

    void show(const Listing& listing);
    // Puts the names that came in their places and takes those that went
    // out, in one layout change: the view moves what it holds on to along.
    void apply(const NameChanges& changes);

protected:
    // The rows before the names, such as the folder list's chain of parents.
    virtual int firstNameRow() const { return 0; }
    // Inside beginResetModel() and endResetModel().
    void dropNames();

private:
    // The names to change, no longer shared with a reading.
    PackedNames& namesToChange();
    void endLayoutChange(const QModelIndexList& before, const std::vector<int>& rows);

    std::shared_ptr<PackedNames> names_;
};

} // namespace toolkit
