/*
 * Checks that the pointer is busy while a folder or file list replaces its entries, and normal
 * again whenever control reaches a handler or the caller. Each case acts on a fresh ListsOnAForm,
 * whose connections append the moment and the pointer's state to one list of texts. The test then
 * compares that list as a whole, so order, missing entries and extra ones all count. A separate
 * test covers leaving the busy state by an exception.
 */
#include "tests/support/fixtures.h"
#include "window/toolkit/busycursor.h"
#include "window/toolkit/controls.h"
#include "window/toolkit/drives.h"
#include "window/toolkit/form.h"

#include <QDir>
#include <QGuiApplication>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using toolkit::Twips;

// Reads the top of the application's stack of override cursors; an empty stack means the normal
// pointer. A different shape, such as Qt::WaitCursor, gives "other" and so fails a comparison with
// either expected state.
QString pointerNow() {
    const QCursor* override = QGuiApplication::overrideCursor();
    if (override == nullptr) {
        return QStringLiteral("normal");
    }
    return override->shape() == Qt::BusyCursor ? QStringLiteral("busy") : QStringLiteral("other");
}

// Both lists on a form, with a record of the pointer at each moment their
// work reaches the outside: while the list's entries are replaced (inside the
// read), and when change() or error() reach their handlers, which may read
// another folder or open a message box and so must see the normal pointer.
struct ListsOnAForm {
    // Members go in reverse order: the lists before the form, which therefore never deletes them
    // as its children, and the tree last.
    fixtures::TempTree tree;
    toolkit::Form form{QStringLiteral("Pointer"), 6000, 6000};
    toolkit::DirListBox folders{form, Twips{120, 120, 2800, 4000}, 0};
    toolkit::FileListBox files{form, Twips{3000, 120, 2800, 4000}, 1};
    QStringList seen;

    ListsOnAForm() {
        tree.folder(QStringLiteral("music/rock"));
        tree.folder(QStringLiteral("music/jazz"));
        tree.file(QStringLiteral("music/song.ogg"));
        // The first paths are set before anything is connected, so these reads leave no entry in
        // seen. EXPECT is used because ASSERT returns from its function, which a constructor does
        // not allow.
        EXPECT_TRUE(folders.setPath(music()));
        EXPECT_TRUE(files.setPath(music()));
        record(*folders.model(), QStringLiteral("folders"));
        record(*files.model(), QStringLiteral("files"));
        QObject::connect(&folders, &toolkit::DirListBox::change,
                         [this] { note(QStringLiteral("folders change")); });
        // Opening a folder by the user reports its failure by signal...
        QObject::connect(&folders, &toolkit::DirListBox::error,
                         [this] { note(QStringLiteral("folders error")); });
    }

    // ...setting the path by its result, which the caller then reports.
    bool noteFailure(const QString& list, const toolkit::Result<QString>& result) {
        // Notes the pointer after setPath has returned, which is when a caller would show its
        // message.
        if (!result.ok()) {
            note(list + QStringLiteral(" error"));
        }
        return result.ok();
    }

    QString music() const { return tree.root() + QStringLiteral("/music"); }

    void record(const QAbstractItemModel& model, const QString& list) {
        // This signal comes just before a model drops its entries, so the note is taken in the
        // middle of the replacement. A path that fails before that point leaves no "read" entry.
        QObject::connect(&model, &QAbstractItemModel::modelAboutToBeReset,
                         [this, list] { note(list + QStringLiteral(" read")); });
    }
    void note(const QString& moment) { seen.append(moment + QStringLiteral(": ") + pointerNow()); }

    // Opens an entry as a user does, by the keyboard instead of setPath(), so that a failure
    // arrives through the error signal.
    void pressEnterOn(const QString& entry) {
        const QModelIndexList found = folders.model()->match(
            folders.model()->index(0, 0), Qt::DisplayRole, entry, 1, Qt::MatchExactly);
        // The search stops at one hit, so the size is 0 or 1. ASSERT leaves only this function;
        // the case goes on, but the test has failed by then.
        ASSERT_EQ(found.size(), 1) << entry.toStdString();
        folders.setFocus();
        folders.setCurrentIndex(found.first());
        QTest::keyClick(&folders, Qt::Key_Return);
    }
};

struct PointerCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    std::function<void(ListsOnAForm&)> act;
    QStringList seen;
};

// GoogleTest finds this by the argument's type and prints the case's name instead of its bytes.
void PrintTo(const PointerCase& c, std::ostream* out) {
    *out << c.name;
}

class BusyPointer : public testing::TestWithParam<PointerCase> {};

TEST_P(BusyPointer, ShowsWhileAFolderIsReadAndNeverAfter) {
    const PointerCase& c = GetParam();
    ListsOnAForm lists;
    fixtures::showActive(lists.form);
    // A busy pointer left over from before would falsify every entry, so the test does not go on
    // with one.
    ASSERT_EQ(pointerNow(), QStringLiteral("normal"));

    c.act(lists);

    EXPECT_EQ(lists.seen, c.seen);
    // Catches a pointer still busy after the last noted moment, such as the end of a file list's
    // read, which no signal here marks.
    EXPECT_EQ(pointerNow(), QStringLiteral("normal"));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, BusyPointer,
    testing::Values(
        PointerCase{"FileListReadsAFolder",
                    [](ListsOnAForm& l) { EXPECT_TRUE(l.files.setPath(l.music() + "/rock")); },
                    {"files read: busy"}},
        PointerCase{"FileListCannotReadAFolder",
                    [](ListsOnAForm& l) {
                        // The failure leaves a single entry: the model was not reset, so the old
                        // entries were not replaced.
                        EXPECT_FALSE(l.noteFailure("files", l.files.setPath(l.music() + "/gone")));
                    },
                    {"files error: normal"}},
        PointerCase{"FolderListMovesByCode",
                    [](ListsOnAForm& l) { EXPECT_TRUE(l.folders.setPath(l.music() + "/jazz")); },
                    {"folders read: busy", "folders change: normal"}},
        PointerCase{"FolderListMovesByTheUser",
                    [](ListsOnAForm& l) { l.pressEnterOn(QStringLiteral("rock")); },
                    {"folders read: busy", "folders change: normal"}},
        PointerCase{"FolderListMovesToADriveWhoseLastFolderHasGone",
                    [](ListsOnAForm& l) {
                        // The value of the drive that holds the test folder, as the toolkit finds
                        // it among those mounted.
                        const QString drive = toolkit::driveValue(
                            toolkit::driveHolding(l.music(), toolkit::mountedDrives()));
                        ASSERT_TRUE(l.folders.setPath(l.music() + "/jazz"));
                        // Deleted behind the list's back while it is the current folder. The first
                        // two expected entries belong to the move to jazz, the other two to the
                        // move to the drive that follows. Where the list ends up is not checked.
                        ASSERT_TRUE(QDir(l.music() + "/jazz").removeRecursively());
                        EXPECT_TRUE(l.folders.setPath(drive));
                    },
                    {"folders read: busy", "folders change: normal", "folders read: busy",
                     "folders change: normal"}},
        PointerCase{"FileListFollowsTheFolderList",
                    [](ListsOnAForm& l) {
                        // Connected after the fixture's own handler, and Qt calls handlers in the
                        // order of connection, so "folders change" is noted before the files are
                        // read. That read runs inside the folder list's change signal and must
                        // turn the pointer busy once more.
                        QObject::connect(&l.folders, &toolkit::DirListBox::change,
                                         [&l] { EXPECT_TRUE(l.files.setPath(l.folders.path())); });
                        l.pressEnterOn(QStringLiteral("jazz"));
                    },
                    {"folders read: busy", "folders change: normal", "files read: busy"}},
        PointerCase{"FolderListCannotReadAFolder",
                    [](ListsOnAForm& l) {
                        // One entry is expected, so setPath() must report the failure by its
                        // result alone; an error signal as well would add a second.
                        EXPECT_FALSE(
                            l.noteFailure("folders", l.folders.setPath(l.music() + "/gone")));
                    },
                    {"folders error: normal"}},
        PointerCase{"FolderListCannotOpenAVanishedFolder",
                    [](ListsOnAForm& l) {
                        // The entry has to remain in the list although its folder is gone, or
                        // pressEnterOn() would not find it. Here the error signal makes the note.
                        ASSERT_TRUE(QDir(l.music() + "/rock").removeRecursively());
                        l.pressEnterOn(QStringLiteral("rock"));
                    },
                    {"folders error: normal"}}),
    [](const testing::TestParamInfo<PointerCase>& info) { return std::string(info.param.name); });

TEST(BusyPointer, ComesBackWhenTheReadEndsInAnException) {
    try {
        const toolkit::BusyCursor busy;
        // Two at once, as when one read starts within another: each must undo its own change, or
        // the pointer would stay busy.
        const toolkit::BusyCursor nested;
        ASSERT_EQ(pointerNow(), QStringLiteral("busy"));
        throw std::runtime_error("out of memory");
    } catch (const std::runtime_error&) {
        // Unwinding has destroyed both objects before the handler runs, so the pointer is already
        // normal here.
        EXPECT_EQ(pointerNow(), QStringLiteral("normal"));
    }
    EXPECT_EQ(pointerNow(), QStringLiteral("normal"));
}

} // namespace
