/*
 * Sorts file names by collation keys and keeps them sorted while others come and go. add() makes a
 * key for each new name, sorts the new lot and merges it into keyed_; shared_ and the lead cut
 * from each key after it make those comparisons cheap. changed() and placeAmong() take packed
 * names without stored keys instead, so they search by halves and need their input sorted in this
 * same order. Both ways tell where each former row went, so that a list can move what it holds on
 * to.
 */
#include "window/toolkit/disk/naturalorder.h"

#include <algorithm>
#include <cstring>
#include <glib.h>
#include <numeric>
#include <string_view>

namespace toolkit {

namespace {

struct GFree {
    void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFree>;

// GLib's order for file names, the one the desktop's file manager shows:
// digits by their value, letters by the user's locale. The case is folded
// first, as the C locale would otherwise put every capital first.
GText fileNameSortKey(QStringView name) {
    const QByteArray utf8 = name.toUtf8();
    const GText folded(g_utf8_casefold(utf8.constData(), utf8.size()));
    return GText(g_utf8_collate_key_for_filename(folded.get(), -1));
}

// The limit carries the result so far, so over a run of keys the prefix can only shrink. Taking
// the least of the three lengths also keeps std::mismatch() from reading past the end of b.
std::size_t sharedPrefix(std::string_view a, std::string_view b, std::size_t limit) {
    const std::size_t length = std::min({a.size(), b.size(), limit});
    const auto [differs, unused] = std::mismatch(a.begin(), a.begin() + length, b.begin());
    return static_cast<std::size_t>(differs - a.begin());
}

// The first byte ends up highest, so comparing two numbers gives the order strcmp() would: "ab"
// becomes 0x6162000000000000, below "abc" with 0x6162630000000000. An empty text is answered
// apart, as shifting 64 bits by 64 is undefined.
std::uint64_t leadingBytes(const char* text) {
    std::uint64_t lead = 0;
    int taken = 0;
    for (; taken < 8 && text[taken] != '\0'; ++taken) {
        lead = (lead << 8U) | static_cast<unsigned char>(text[taken]);
    }
    // Shorter keys end in zeros, which order before any byte of a longer one.
    return taken == 0 ? 0 : lead << (8U * static_cast<unsigned>(8 - taken));
}

// placeAmong() gives size() for a name that goes after all others, so the place is checked before
// it is read.
bool holds(const PackedNames& sorted, qsizetype place, QStringView name) {
    return place < sorted.size() && sorted.at(place) == name;
}

} // namespace

struct NaturalOrder::KeyedName {
    GText key;
    // The key's first bytes after what every key shares, as one number that
    // orders as they do: most comparisons end there, without reaching into
    // the keys themselves, which with many names are mostly out of the cache.
    std::uint64_t lead = 0;
    QString name;

    // Names equal but for case still get a fixed order.
    friend bool operator<(const KeyedName& a, const KeyedName& b) {
        // Leads can be compared only when both were cut at the same offset. Equal leads decide
        // nothing, as the keys may differ further on, so the whole keys follow.
        if (a.lead != b.lead) {
            return a.lead < b.lead;
        }
        const int order = std::strcmp(a.key.get(), b.key.get());
        return order != 0 ? order < 0 : a.name < b.name;
    }
};

// Defaulted here, not in the header, because the vector's members need KeyedName to be a complete
// type.
NaturalOrder::NaturalOrder() = default;
NaturalOrder::~NaturalOrder() = default;
NaturalOrder::NaturalOrder(NaturalOrder&&) noexcept = default;
NaturalOrder& NaturalOrder::operator=(NaturalOrder&&) noexcept = default;

// Cuts every held lead anew, as leads from different offsets do not compare. The offset must not
// pass the end of any held key.
void NaturalOrder::leadFrom(std::size_t shared) {
    shared_ = shared;
    for (KeyedName& entry : keyed_) {
        entry.lead = leadingBytes(entry.key.get() + shared_);
    }
}

std::vector<int> NaturalOrder::add(QStringList names) {
    std::vector<KeyedName> added;
    added.reserve(static_cast<std::size_t>(names.size()));
    for (QString& name : names) {
        // Braces evaluate from left to right, so the key is made before the name is moved away.
        added.push_back({fileNameSortKey(name), 0, std::move(name)});
    }
    // No row moves, and added.front() below needs at least one name.
    if (added.empty()) {
        std::vector<int> same(keyed_.size());
        std::iota(same.begin(), same.end(), 0);
        return same;
    }
    const std::string_view first =
        keyed_.empty() ? added.front().key.get() : keyed_.front().key.get();
    // The first lot starts from the whole of its first key, a later one from the prefix known so
    // far. If the held keys share 5 bytes and a new key agrees on only 3 of them, the result is 3
    // and all held leads are cut again.
    std::size_t shared = keyed_.empty() ? first.size() : shared_;
    for (const KeyedName& entry : added) {
        shared = sharedPrefix(first, entry.key.get(), shared);
    }
    if (shared != shared_ || keyed_.empty()) {
        leadFrom(shared);
    }
    for (KeyedName& entry : added) {
        entry.lead = leadingBytes(entry.key.get() + shared_);
    }
    std::sort(added.begin(), added.end());

    std::vector<KeyedName> merged;
    merged.reserve(keyed_.size() + added.size());
    std::vector<int> movedTo(keyed_.size());
    auto held = keyed_.begin();
    auto next = added.begin();
    while (held != keyed_.end() || next != added.end()) {
        // On a tie the held name goes first. With a and c held and b added, movedTo becomes {0,
        // 2}: merged.size() is read before the push, when it is the row the name is about to take.
        if (next == added.end() || (held != keyed_.end() && !(*next < *held))) {
            movedTo[static_cast<std::size_t>(held - keyed_.begin())] =
                static_cast<int>(merged.size());
            merged.push_back(std::move(*held++));
        } else {
            merged.push_back(std::move(*next++));
        }
    }
    keyed_ = std::move(merged);
    return movedTo;
}

// Only the names passed on the way get keys.
qsizetype NaturalOrder::placeAmong(const PackedNames& sorted, QStringView name) {
    // Narrows the range of count names from first on until it is empty; a million names take about
    // 20 steps, each making one key. Ties between keys go by the name itself, as in KeyedName, or
    // the two orders would disagree.
    const GText key = fileNameSortKey(name);
    qsizetype first = 0;
    qsizetype count = sorted.size();
    while (count > 0) {
        const qsizetype half = count / 2;
        const QStringView held = sorted.at(first + half);
        const int order = std::strcmp(fileNameSortKey(held).get(), key.get());
        if (order != 0 ? order < 0 : held < name) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first;
}

NaturalOrder::Changed NaturalOrder::changed(const PackedNames& sorted, const QStringList& came,
                                            const QStringList& went) {
    // Names that go are only marked here. Taking them out at once would shift the rows that the
    // places found below refer to.
    std::vector<bool> out(static_cast<std::size_t>(sorted.size()), false);
    for (const QString& name : went) {
        if (const qsizetype place = placeAmong(sorted, name); holds(sorted, place, name)) {
            out[static_cast<std::size_t>(place)] = true;
        }
    }
    // The names to put in, by their place and, at one place, in their order.
    QStringList incoming;
    for (const QString& name : came) {
        // Skips names already held and repeats within `came`, so that none is put in twice.
        if (!holds(sorted, placeAmong(sorted, name), name) && !incoming.contains(name)) {
            incoming.append(name);
        }
    }
    NaturalOrder order;
    order.add(incoming);
    const PackedNames inOrder = order.names();
    std::vector<qsizetype> places;
    places.reserve(static_cast<std::size_t>(inOrder.size()));
    for (qsizetype i = 0; i < inOrder.size(); ++i) {
        // As inOrder is sorted, the places never fall, and one pass with a single cursor can put
        // all of them in.
        places.push_back(placeAmong(sorted, inOrder.at(i)));
    }

    Changed result;
    result.names.reserve(sorted.size() + inOrder.size(),
                         sorted.characters() + inOrder.characters());
    result.rowsMovedTo.assign(static_cast<std::size_t>(sorted.size()), -1);
    std::size_t next = 0;
    // Runs one step past the last row for the names that go after all others. With a, c, d held, b
    // coming and c going, b has place 1: the names become a, b, d and rowsMovedTo {0, -1, 2}.
    for (qsizetype row = 0; row <= sorted.size(); ++row) {
        for (; next < places.size() && places[next] == row; ++next) {
            result.names.append(inOrder.at(static_cast<qsizetype>(next)));
        }
        if (row == sorted.size()) {
            break;
        }
        const auto at = static_cast<std::size_t>(row);
        if (!out[at]) {
            result.rowsMovedTo[at] = static_cast<int>(result.names.size());
            result.names.append(sorted.at(row));
        }
    }
    return result;
}

qsizetype NaturalOrder::size() const {
    return static_cast<qsizetype>(keyed_.size());
}

PackedNames NaturalOrder::names() const {
    qsizetype characters = 0;
    for (const KeyedName& entry : keyed_) {
        characters += entry.name.size();
    }
    PackedNames names;
    names.reserve(size(), characters);
    for (const KeyedName& entry : keyed_) {
        names.append(entry.name);
    }
    return names;
}

} // namespace toolkit
