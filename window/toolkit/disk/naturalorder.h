#pragma once

#include "window/toolkit/disk/packednames.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

namespace toolkit {

// Names in the order people expect (see sortNaturally() in folder.h), taken
// in a few at a time while a folder is read: each lot is sorted and merged
// with those before, and every name already held learns its new row.
class NaturalOrder {
public:
    NaturalOrder();
    ~NaturalOrder();
    NaturalOrder(NaturalOrder&&) noexcept;
    NaturalOrder& operator=(NaturalOrder&&) noexcept;
    NaturalOrder(const NaturalOrder&) = delete;
    NaturalOrder& operator=(const NaturalOrder&) = delete;

    // Takes the names in; gives, for each row held before, its row now.
    std::vector<int> add(QStringList names);
    PackedNames names() const;
    qsizetype size() const;

    // Names already in natural order, with those of `came` that they lack
    // put in their places and those of `went` that they hold taken out, and
    // for each name before, its row now (-1: taken out). A few names changed
    // in a list of many cost a few comparisons each, not a sort of them all.
    struct Changed {
        PackedNames names;
        std::vector<int> rowsMovedTo;
    };
    static Changed changed(const PackedNames& sorted, const QStringList& came,
                           const QStringList& went);
    // Where a name goes among names in natural order: the row of the first
    // that does not go before it.
    static qsizetype placeAmong(const PackedNames& sorted, QStringView name);

private:
    struct KeyedName;
    void leadFrom(std::size_t shared);

    std::vector<KeyedName> keyed_;
    // Bytes every key held starts with: comparisons begin after them.
    std::size_t shared_ = 0;
};

} // namespace toolkit
