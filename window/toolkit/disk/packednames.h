#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <vector>

namespace toolkit {

// Names stored back to back in one block of text, with where each ends. A
// list of a million file names takes some 36 MB so, where a million strings
// of their own would take 88 MB (a header and an allocation each, and a list
// of them). Adding names at the end costs no more than with strings; putting
// one in or taking one out moves the text after it.
class PackedNames {
public:
    PackedNames() = default;
    explicit PackedNames(const QStringList& names);

    qsizetype size() const { return static_cast<qsizetype>(ends_.size()); }
    bool isEmpty() const { return ends_.empty(); }
    qsizetype characters() const { return text_.size(); }
    // Valid while the names are not changed.
    QStringView at(qsizetype index) const;
    QString string(qsizetype index) const { return at(index).toString(); }

    void reserve(qsizetype names, qsizetype characters);
    void append(QStringView name);
    void insert(qsizetype index, QStringView name);
    void remove(qsizetype index);

    QStringList toList() const;

    friend bool operator==(const PackedNames& a, const PackedNames& b) {
        return a.ends_ == b.ends_ && a.text_ == b.text_;
    }

private:
    qsizetype startOf(qsizetype index) const {
        return index == 0 ? 0 : static_cast<qsizetype>(ends_[static_cast<std::size_t>(index) - 1]);
    }

    QString text_;
    std::vector<std::uint32_t> ends_;
};

// Names handed from a reading's thread to a list, and from the list to the
// next reading, without a copy.
using SharedNames = std::shared_ptr<const PackedNames>;

} // namespace toolkit
