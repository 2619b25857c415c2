/*
 * Keeps names as one text plus the offset at which each ends, so "ab" and "c" are "abc" with the
 * ends 2 and 3. A name starts where the one before it ends, and each change to the text has to be
 * matched in ends_.
 */
#include "window/toolkit/disk/packednames.h"

#include <algorithm>

namespace toolkit {

// Adds up the lengths first, so that the text gets its room once.
PackedNames::PackedNames(const QStringList& names) {
    qsizetype characters = 0;
    for (const QString& name : names) {
        characters += name.size();
    }
    reserve(names.size(), characters);
    for (const QString& name : names) {
        append(name);
    }
}

QStringView PackedNames::at(qsizetype index) const {
    const qsizetype start = startOf(index);
    return QStringView(text_).mid(start, startOf(index + 1) - start);
}

void PackedNames::reserve(qsizetype names, qsizetype characters) {
    ends_.reserve(static_cast<std::size_t>(names));
    text_.reserve(characters);
}

void PackedNames::append(QStringView name) {
    text_.append(name);
    ends_.push_back(static_cast<std::uint32_t>(text_.size()));
}

// An index of size() puts the name last. The later ends move before the new one goes in, so that
// it is not shifted itself: putting "x" at 1 into the ends 2, 3 gives 2, 4 and then 2, 3, 4.
void PackedNames::insert(qsizetype index, QStringView name) {
    const qsizetype start = startOf(index);
    text_.insert(start, name);
    const auto at = ends_.begin() + index;
    const auto length = static_cast<std::uint32_t>(name.size());
    std::for_each(at, ends_.end(), [length](std::uint32_t& end) { end += length; });
    ends_.insert(at, static_cast<std::uint32_t>(start) + length);
}

// The length has to be read before the end is erased. erase() returns the following end, from
// which on all ends drop by that length.
void PackedNames::remove(qsizetype index) {
    const qsizetype start = startOf(index);
    const auto length = static_cast<std::uint32_t>(startOf(index + 1) - start);
    text_.remove(start, length);
    const auto at = ends_.erase(ends_.begin() + index);
    std::for_each(at, ends_.end(), [length](std::uint32_t& end) { end -= length; });
}

QStringList PackedNames::toList() const {
    QStringList names;
    names.reserve(size());
    for (qsizetype i = 0; i < size(); ++i) {
        names.append(string(i));
    }
    return names;
}

} // namespace toolkit
