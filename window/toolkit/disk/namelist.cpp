#include "window/toolkit/disk/namelist.h"

#include "window/toolkit/disk/freedmemory.h"
#include "window/toolkit/disk/naturalorder.h"

#include <utility>

namespace toolkit {

NameListModel::NameListModel() : names_(std::make_shared<PackedNames>()) {}

int NameListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : firstNameRow() + static_cast<int>(names_->size());
}

QString NameListModel::nameAt(int row) const {
    return names_->string(row - firstNameRow());
}

bool NameListModel::isNameRow(int row) const {
    return row >= firstNameRow() && row < rowCount();
}

void NameListModel::dropNames() {
    const bool many = names_->size() >= namesWorthGivingBack;
    names_ = std::make_shared<PackedNames>();
    if (many) {
        giveBackFreedMemory();
    }
}

// A reading started before may still hold the names (as the names it
// shows); it keeps its own.
PackedNames& NameListModel::namesToChange() {
    if (names_.use_count() > 1) {
        names_ = std::make_shared<PackedNames>(*names_);
    }
    return *names_;
}

// What the view held at `before` is at `rows` now (-1: gone with its name).
void NameListModel::endLayoutChange(const QModelIndexList& before, const std::vector<int>& rows) {
    QModelIndexList after;
    after.reserve(before.size());
    for (const int row : rows) {
        after.append(row < 0 ? QModelIndex() : index(row, 0));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

// A layout change rather than rows inserted and removed: a view whose
// current row is removed would make the next row current, and chosen,
// though nobody chose it. The names change in place, and what the view
// holds on to moves with them.
void NameListModel::apply(const NameChanges& changes) {
    bool begun = false;
    QModelIndexList before;
    std::vector<int> rows;
    const auto beginOnce = [&] {
        if (!begun) {
            begun = true;
            emit layoutAboutToBeChanged();
            before = persistentIndexList();
            rows.reserve(static_cast<std::size_t>(before.size()));
            for (const QModelIndex& index : before) {
                rows.push_back(index.row());
            }
        }
    };
    for (const QString& name : changes.went) {
        const qsizetype place = NaturalOrder::placeAmong(*names_, name);
        if (place < names_->size() && names_->at(place) == name) {
            beginOnce();
            namesToChange().remove(place);
            const int gone = firstNameRow() + static_cast<int>(place);
            for (int& row : rows) {
                row = row == gone ? -1 : (row > gone ? row - 1 : row);
            }
        }
    }
    for (const QString& name : changes.came) {
        const qsizetype place = NaturalOrder::placeAmong(*names_, name);
        if (place == names_->size() || names_->at(place) != name) {
            beginOnce();
            namesToChange().insert(place, name);
            const int added = firstNameRow() + static_cast<int>(place);
            for (int& row : rows) {
                row = row >= added ? row + 1 : row;
            }
        }
    }
    if (!begun) {
        return;
    }
    endLayoutChange(before, rows);
}

// One layout change whatever the listing changed: rows added and removed in
// one step each would cost the view a pass over all its rows per step.
void NameListModel::show(const Listing& listing) {
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& index : before) {
        const int name = index.row() - firstNameRow();
        if (name < 0) {
            rows.push_back(index.row());
        } else {
            const auto at = static_cast<std::size_t>(name);
            const int movedTo = at < listing.rowsMovedTo.size() ? listing.rowsMovedTo[at] : -1;
            rows.push_back(movedTo < 0 ? -1 : firstNameRow() + movedTo);
        }
    }
    // Only where many names give way to far fewer: a folder that fills
    // grows at each batch, and giving back takes the heap's lock a while.
    const qsizetype namesBefore = names_->size();
    names_ = listing.names ? listing.names : std::make_shared<PackedNames>();
    if (namesBefore >= namesWorthGivingBack && names_->size() < namesBefore / 2) {
        giveBackFreedMemory();
    }
    endLayoutChange(before, rows);
}

} // namespace toolkit
