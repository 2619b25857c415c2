#include "tests/support/case_name.h"
#include "window/toolkit/disk/folder.h"
#include "window/toolkit/disk/naturalorder.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <random>

namespace {

struct OrderCase {
    const char* first;
    const char* second;
};

void PrintTo(const OrderCase& pair, std::ostream* out) {
    *out << '"' << pair.first << "\" before \"" << pair.second << '"';
}

// Pairs a person expects in this order, whatever order the folder gave them.
const OrderCase orderCases[] = {
    {"track2.ogg", "track10.ogg"},
    {"Track1.ogg", "track2.ogg"},
    {"disc 9", "disc 10"},
    {"alpha", "Beta"},
    {"Beta", "gamma"},
    {"song.mp3", "song2.mp3"},
    {"Ärger", "ärgerlich"},
    {"1999", "2000"},
    {"v1.9", "v1.10"},
    {"a", "a b"},
    {"", "a"},
    // Equal but for case: a fixed order, not the folder's.
    {"ABC.wav", "abc.wav"},
};

class NaturalOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(NaturalOrder, PutsTheFirstBeforeTheSecondFromEitherStart) {
    const QString first = QString::fromUtf8(GetParam().first);
    const QString second = QString::fromUtf8(GetParam().second);
    for (QStringList names : {QStringList{first, second}, QStringList{second, first}}) {
        toolkit::sortNaturally(names);
        EXPECT_EQ(names, (QStringList{first, second}));
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, NaturalOrder, testing::ValuesIn(orderCases), [](const auto& info) {
    return testnames::caseName(info.param.first) + "Before" +
           testnames::caseName(info.param.second);
});

// Names alike in their first many letters, as a whole album is, in any order.
TEST(NaturalOrderOfAnAlbum, IsTheOrderOfTheTrackNumbers) {
    QStringList expected;
    for (int track = 1; track <= 300; ++track) {
        expected.append(QStringLiteral("Artist - Album - Track %1.mp3").arg(track));
    }
    QStringList names = expected;
    std::mt19937 shuffle(20261222);
    std::shuffle(names.begin(), names.end(), shuffle);
    toolkit::sortNaturally(names);
    EXPECT_EQ(names, expected);
}

// Names that are not valid text (kept byte for byte by the folder reader) and
// empty or odd names are sorted too, and none is lost.
TEST(NaturalOrderOfOddNames, KeepsEveryName) {
    QStringList names{QStringLiteral("b"),    QString(),
                      QStringLiteral(".."),   QStringLiteral("a\nb"),
                      QString(QChar(0xFFFD)), QStringLiteral("10"),
                      QStringLiteral("a")};
    const QStringList before = names;
    toolkit::sortNaturally(names);
    QStringList sortedBefore = before;
    QStringList sortedAfter = names;
    sortedBefore.sort();
    sortedAfter.sort();
    EXPECT_EQ(sortedAfter, sortedBefore);
    EXPECT_LT(names.indexOf(QStringLiteral("a")), names.indexOf(QStringLiteral("b")));
}

// Packed names read back as they went in, wherever one is put in or taken
// out, the empty name and names of any length alike.
TEST(PackedNames, HoldEveryNameWhereverOneIsPutInOrTakenOut) {
    QStringList expected{"b", "", "a longer name.mp3", "c"};
    toolkit::PackedNames names(expected);
    EXPECT_EQ(names.toList(), expected);
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Step> steps{
        {"in first",
         [&] {
             names.insert(0, u"first");
             expected.insert(0, "first");
         }},
        {"in last",
         [&] {
             names.insert(names.size(), u"last");
             expected.append("last");
         }},
        {"in between",
         [&] {
             names.insert(3, u"x");
             expected.insert(3, "x");
         }},
        {"an empty one in",
         [&] {
             names.insert(1, u"");
             expected.insert(1, "");
         }},
        {"the first out",
         [&] {
             names.remove(0);
             expected.removeAt(0);
         }},
        {"the last out",
         [&] {
             names.remove(names.size() - 1);
             expected.removeLast();
         }},
        {"one in the middle out",
         [&] {
             names.remove(2);
             expected.removeAt(2);
         }},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(names.toList(), expected) << step.what;
    }
    while (!names.isEmpty()) {
        names.remove(0);
    }
    EXPECT_EQ(names.characters(), 0);
}

// A few names put in and taken out of a sorted list land where a sort of
// the whole would put them, and every row that stays knows its new row.
TEST(NaturalOrderChanged, IsTheSortOfTheWholeAndMapsEveryRow) {
    QStringList sorted;
    for (int track = 1; track <= 40; ++track) {
        sorted.append(QStringLiteral("track %1.mp3").arg(track));
    }
    toolkit::sortNaturally(sorted);
    struct Case {
        const char* what = "";
        QStringList came;
        QStringList went;
    };
    for (const Case& c : {
             Case{"one in the middle", {"track 20b.mp3"}, {}},
             Case{"before all and after all", {"0.mp3", "zz.mp3"}, {}},
             Case{"several at one place, in their order", {"track 3c.mp3", "track 3a.mp3"}, {}},
             Case{"the first and the last out", {}, {"track 1.mp3", "track 40.mp3"}},
             Case{"in and out at once", {"track 7.mp3 (2)"}, {"track 7.mp3"}},
             Case{"one already there, one not there", {"track 5.mp3"}, {"track 99.mp3"}},
             Case{"the same one twice", {"new.mp3", "new.mp3"}, {}},
         }) {
        const toolkit::NaturalOrder::Changed changed =
            toolkit::NaturalOrder::changed(toolkit::PackedNames(sorted), c.came, c.went);
        QStringList expected = sorted;
        for (const QString& name : c.went) {
            expected.removeAll(name);
        }
        for (const QString& name : c.came) {
            if (!expected.contains(name)) {
                expected.append(name);
            }
        }
        toolkit::sortNaturally(expected);
        EXPECT_EQ(changed.names.toList(), expected) << c.what;
        ASSERT_EQ(changed.rowsMovedTo.size(), static_cast<std::size_t>(sorted.size())) << c.what;
        for (qsizetype row = 0; row < sorted.size(); ++row) {
            const int movedTo = changed.rowsMovedTo[static_cast<std::size_t>(row)];
            if (c.went.contains(sorted.at(row))) {
                EXPECT_EQ(movedTo, -1) << c.what;
            } else {
                ASSERT_GE(movedTo, 0) << c.what;
                EXPECT_EQ(changed.names.string(movedTo), sorted.at(row)) << c.what;
            }
        }
    }
}

} // namespace
