#include "filenames/filenames.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

// Every byte string a folder may hold comes back unchanged, and UTF-8 reads
// as Qt reads it, whatever the bytes: random ones, and runs of the bytes that
// start, continue or break multi-byte sequences.
TEST(FileNameBytes, EveryNameComesBackByteForByte) {
    constexpr std::uint64_t seed = 20240612;
    std::mt19937_64 generator(seed);
    const std::string tricky = "\x80\xbf\xc0\xc1\xc2\xdf\xe0\xed\xef\xf0\xf4\xf5\xff\xa0\x9f"
                               "a/.";
    for (int round = 0; round < 20000; ++round) {
        std::string bytes(1 + generator() % 24, '\0');
        for (char& byte : bytes) {
            const std::uint64_t pick = generator();
            byte = round % 2 == 0 ? static_cast<char>(pick & 0xFFU)
                                  : tricky[static_cast<std::size_t>(pick % tricky.size())];
        }
        const QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
        const QString name = filenames::decodeFileName(raw);
        ASSERT_EQ(filenames::encodeFileName(name), raw)
            << "seed " << seed << ", round " << round << ": " << raw.toHex().toStdString();
        if (QString::fromUtf8(raw).toUtf8() == raw) {
            ASSERT_EQ(name, QString::fromUtf8(raw)) << raw.toHex().toStdString();
        }
    }
}

TEST(FileNameBytes, TextOutsideTheBasicPlaneIsNotTakenForBytes) {
    // U+10080 is a pair whose second half lies among the escapes.
    const QString name = QString::fromUtf8("\xf0\x90\x82\x80.mp3");
    ASSERT_EQ(name.size(), 6);
    EXPECT_EQ(filenames::encodeFileName(name), QByteArray("\xf0\x90\x82\x80.mp3"));
}

// An invisible byte-order mark is part of a name wherever it stands, also
// where Qt's own decoding would take it for a mark about the text and drop it.
TEST(FileNameBytes, ByteOrderMarksStayWhereverTheyStand) {
    const QChar mark(0xFEFF);
    struct Case {
        const char* bytes;
        QString name;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBFsong.mp3", mark + QStringLiteral("song.mp3")},
        {"so\xEF\xBB\xBFng.mp3", QStringLiteral("so") + mark + QStringLiteral("ng.mp3")},
        {"song.mp3\xEF\xBB\xBF", QStringLiteral("song.mp3") + mark},
        {"\xEF\xBB\xBF\xEF\xBB\xBF", QString(2, mark)},
        {"\xEF\xBB\xBF", QString(mark)},
        {"a\xFF\xEF\xBB\xBF"
         "b.mp3",
         QStringLiteral("a") + QChar(0xDCFF) + mark + QStringLiteral("b.mp3")},
        {"\xEF\xBB\xBF\xFF", QString(mark) + QChar(0xDCFF)},
        {"\xFF\xEF\xBB\xBF", QChar(0xDCFF) + QString(mark)},
        {"\xEF\xBB", QString(QChar(0xDCEF)) + QChar(0xDCBB)},
    };
    for (const Case& c : cases) {
        const QByteArray bytes(c.bytes);
        EXPECT_EQ(filenames::decodeFileName(bytes), c.name) << bytes.toHex().toStdString();
        EXPECT_EQ(filenames::encodeFileName(c.name), bytes) << bytes.toHex().toStdString();
    }
}

} // namespace
