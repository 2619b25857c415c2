#include "tests/support/fixtures.h"
#include "window/toolkit/controls.h"
#include "window/toolkit/form.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using toolkit::FileListBox;
using toolkit::Twips;

class FileList : public testing::Test {
protected:
    FileList() { fixtures::showActive(form); }

    void focusList() {
        files.setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(fixtures::waitFor([&] { return QApplication::focusWidget() == &files; }));
    }

    fixtures::TempTree tree;
    toolkit::Form form{QStringLiteral("Files"), 6000, 6000};
    toolkit::TextBox before{form, Twips{120, 120, 3000, 375}, 0};
    FileListBox files{form, Twips{120, 600, 3000, 4000}, 1};
};

TEST_F(FileList, ListsEveryFileButNoFolderInNaturalOrder) {
    for (const char* name : {"track10.ogg", "Track1.ogg", "track2.ogg", "README", ".hidden",
                             "b.MP3", "a.b.c", "Zeta.wav"}) {
        tree.file(QString::fromUtf8(name));
    }
    tree.folder(QStringLiteral("folder"));
    tree.folder(QStringLiteral(".git"));
    ASSERT_TRUE(QFile::link(tree.root() + QStringLiteral("/Zeta.wav"),
                            tree.root() + QStringLiteral("/link.ogg")));
    ASSERT_TRUE(QFile::link(tree.root() + QStringLiteral("/folder"),
                            tree.root() + QStringLiteral("/link-to-folder")));
    ASSERT_TRUE(QFile::link(tree.root() + QStringLiteral("/missing"),
                            tree.root() + QStringLiteral("/broken.ogg")));

    ASSERT_TRUE(files.setPath(tree.root() + QStringLiteral("/")));
    EXPECT_EQ(files.path(), tree.root());
    ASSERT_TRUE(fixtures::waitUntilRead(files));
    EXPECT_EQ(fixtures::displayTexts(*files.model()),
              (QStringList{".hidden", "a.b.c", "b.MP3", "link.ogg", "README", "Track1.ogg",
                           "track2.ogg", "track10.ogg", "Zeta.wav"}));
}

TEST_F(FileList, ClickFollowsTheUsersChoiceNotSetPath) {
    for (const char* name : {"alpha.ogg", "beta.ogg", "gamma.ogg", "tango.ogg", "zulu.ogg"}) {
        tree.file(QString::fromUtf8(name));
    }
    QSignalSpy clicks(&files, &FileListBox::click);
    ASSERT_TRUE(files.setPath(tree.root()));
    ASSERT_TRUE(fixtures::waitUntilRead(files));
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(files.fileName(), QString());

    // Tabbing in chooses nothing; the first Down chooses the first file.
    before.setFocus();
    QTest::keyClick(&before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), &files);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(files.fileName(), QString());

    struct Step {
        Qt::Key key;
        const char* chosen;
    };
    int expectedClicks = 0;
    for (const Step step : {Step{Qt::Key_Down, "alpha.ogg"}, Step{Qt::Key_Down, "beta.ogg"},
                            Step{Qt::Key_End, "zulu.ogg"}, Step{Qt::Key_Home, "alpha.ogg"},
                            Step{Qt::Key_T, "tango.ogg"}}) {
        QTest::keyClick(&files, step.key);
        EXPECT_EQ(files.fileName(), QString::fromUtf8(step.chosen));
        EXPECT_EQ(clicks.count(), ++expectedClicks) << step.chosen;
    }

    QTest::mouseClick(files.viewport(), Qt::LeftButton, Qt::NoModifier,
                      files.visualRect(files.model()->index(2, 0)).center());
    EXPECT_EQ(files.fileName(), QStringLiteral("gamma.ogg"));
    EXPECT_EQ(clicks.count(), ++expectedClicks);

    ASSERT_TRUE(files.setPath(tree.root()));
    EXPECT_EQ(files.fileName(), QString()) << "reading the folder again leaves nothing chosen";
    ASSERT_TRUE(fixtures::waitUntilRead(files));
    EXPECT_EQ(clicks.count(), expectedClicks);
}

TEST_F(FileList, GivesBackStrangeNamesExactly) {
    const QStringList names = {
        QStringLiteral("with blank.ogg"),     QStringLiteral("quote\"s'.ogg"),
        QStringLiteral("new\nline.ogg"),      QStringLiteral("100%.ogg"),
        QStringLiteral("%20%41.mp3"),         QStringLiteral(" alias .ogg"),
        QStringLiteral("file:x.ogg"),         QStringLiteral("back\\slash.ogg"),
        QStringLiteral("tab\there"),          QStringLiteral("-dash.mp3"),
        QStringLiteral("Ćirilica Ђорђе.ogg"), QStringLiteral("日本語.flac"),
    };
    for (const QString& name : names) {
        tree.file(name);
    }
    ASSERT_TRUE(files.setPath(tree.root()));
    ASSERT_TRUE(fixtures::waitUntilRead(files));
    focusList();

    QStringList chosen;
    for (qsizetype i = 0; i < names.size(); ++i) {
        QTest::keyClick(&files, Qt::Key_Down);
        chosen.append(files.fileName());
    }
    QStringList expected = names;
    expected.sort();
    chosen.sort();
    EXPECT_EQ(chosen, expected);
}

} // namespace
