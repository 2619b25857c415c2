#include "tests/support/case_name.h"
#include "window/toolkit/folder.h"

#include <algorithm>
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

} // namespace
