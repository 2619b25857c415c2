// The main window's layout and its browsing handlers, on Qt's offscreen
// platform with real folders. Playing is left to the end-to-end tests.
#include "filenames/filenames.h"
#include "tests/support/case_name.h"
#include "tests/support/fixtures.h"
#include "window/browsing.h"
#include "window/form1.h"
#include "window/toolkit/controls.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// One row: a file name and the two parts expected of it. The parts joined must spell the name, or
// the third check below fails.
struct SplitCase {
    QString name;
    QString imefajla;
    QString ekstenzijafajla;
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a failing row instead
// of the struct's raw bytes.
void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << '"' << c.name.toStdString() << '"';
}

class SplitAtFirstDot : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitAtFirstDot, SplitsAndStillSpellsTheName) {
    const SplitCase& c = GetParam();
    const playback::Selection s = window::splitAtFirstDot(c.name);
    EXPECT_EQ(s.imefajla, c.imefajla);
    EXPECT_EQ(s.ekstenzijafajla, c.ekstenzijafajla);
    // Form1::file1Click joins the two parts again to show the name, so the dot may be neither
    // dropped nor doubled.
    EXPECT_EQ(s.imefajla + s.ekstenzijafajla, c.name);
}

// The rows cover the edges of the search. In "a b..c" the first dot is at index 3, giving "a b"
// and "..c"; in ".hidden" it is at 0, so the first part is empty; "README" has none and takes the
// early return.
INSTANTIATE_TEST_SUITE_P(
    Names, SplitAtFirstDot,
    ::testing::Values(SplitCase{"song.mp3", "song", ".mp3"},
                      SplitCase{"my.song.mp3", "my", ".song.mp3"},
                      SplitCase{".hidden", "", ".hidden"}, SplitCase{"README", "README", ""},
                      SplitCase{"trailing.", "trailing", "."}, SplitCase{"a b..c", "a b", "..c"}),
    [](const auto& info) { return testnames::caseName(info.param.name.toStdString()); });

// Finds a control by the object name set in Form1::nameControls. A control of another type than T
// counts as not found. It throws because GoogleTest's ASSERT macros need a function returning
// void; the exception fails the test.
template <typename T> T& control(QWidget& form, const char* name) {
    auto* found = form.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) {
        throw std::runtime_error(std::string("no control ") + name);
    }
    return *found;
}

// Gives each test its own folder tree and makes music the working directory, which is where a new
// Form1 starts. That directory belongs to the whole process, so TearDown puts it back, before
// root's destructor deletes the tree.
class Form1Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        QDir(root.path()).mkpath("music/sub");
        touch("music/song.mp3");
        touch("music/sub/other.wav");
        previous = QDir::currentPath();
        QDir::setCurrent(root.filePath("music"));
    }
    void TearDown() override { QDir::setCurrent(previous); }

    // Opening for writing creates an empty file, enough for tests that only list names. The parent
    // folder must exist already.
    void touch(const QString& relative) {
        QFile file(root.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // Resolves symbolic links, so comparisons hold where the temporary folder is reached through
    // one. A missing path gives an empty string.
    QString canonical(const QString& relative) const {
        return QDir(root.filePath(relative)).canonicalPath();
    }

    QTemporaryDir root;
    QString previous;
};

TEST_F(Form1Test, LaysOutEveryControlAsDrawnInTwips) {
    // Declared before the form, so it is in place when the controls are built and outlives them.
    const fixtures::ApplicationFont font(fixtures::fontAsDrawn());
    window::Form1 form;
    form.show();
    EXPECT_EQ(form.windowTitle(), "Form1");
    EXPECT_EQ(form.size(), QSize(414, 370)); // 6210 x 5550 twips

    struct Placed {
        const char* name = nullptr;
        QRect pixels;
    };
    // Form1's twips divided by 15: Drive1's 120, 360, 2895, 315 become 8, 24, 193, 21. A change to
    // that table needs the same change here.
    for (const Placed& p :
         {Placed{"Drive1", {8, 24, 193, 21}}, Placed{"Dir1", {8, 64, 193, 186}},
          Placed{"File1", {208, 64, 193, 188}}, Placed{"Label1", {8, 272, 209, 17}},
          Placed{"Text1", {8, 288, 249, 25}}, Placed{"cmdplay", {288, 288, 113, 33}},
          Placed{"cmdStop", {288, 328, 113, 33}}}) {
        EXPECT_EQ(control<QWidget>(form, p.name).geometry(), p.pixels) << p.name;
    }
    // Self-sizing labels keep their place and show their whole caption.
    for (const auto& [name, topLeft] :
         {std::pair{"Label2", QPoint(8, 8)}, std::pair{"Label3", QPoint(8, 48)},
          std::pair{"Label4", QPoint(208, 48)}}) {
        auto& label = control<QLabel>(form, name);
        EXPECT_EQ(label.pos(), topLeft) << name;
        EXPECT_GE(label.width(), label.sizeHint().width()) << name;
    }
    EXPECT_EQ(control<QPushButton>(form, "cmdplay").text(), "&Play MP3 File");
    EXPECT_EQ(control<QPushButton>(form, "cmdStop").text(), "&Stop MP3 File");
    EXPECT_EQ(control<QLabel>(form, "Label1").text(), "Izabrani mp3 fajl");
}

TEST_F(Form1Test, StartsOnTheCurrentFolderWithNothingChosenAndTheFocusOnPlay) {
    window::Form1 form;
    // Without this text the box would be empty anyway, and the check below could not tell whether
    // formLoad had cleared it.
    control<QLineEdit>(form, "Text1").setText("left over");
    form.show();
    // QApplication::focusWidget() is null until a window of the application is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    EXPECT_EQ(control<QLineEdit>(form, "Text1").text(), "");
    EXPECT_EQ(QApplication::focusWidget(), &control<QWidget>(form, "cmdplay"));
    ASSERT_TRUE(fixtures::waitUntilRead(control<toolkit::DirListBox>(form, "Dir1")));
    EXPECT_EQ(control<toolkit::DirListBox>(form, "Dir1").path(), canonical("music"));
    EXPECT_EQ(control<toolkit::FileListBox>(form, "File1").path(), canonical("music"));
    EXPECT_TRUE(form.selection().imefajla.isEmpty());
    EXPECT_TRUE(form.selection().ekstenzijafajla.isEmpty());
}

TEST_F(Form1Test, ChoosingAFileSplitsItAndAnotherFolderKeepsTheChoice) {
    window::Form1 form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    auto& files = control<toolkit::FileListBox>(form, "File1");
    auto& text = control<QLineEdit>(form, "Text1");
    ASSERT_TRUE(fixtures::waitUntilRead(files));

    files.setFocus();
    // Home moves to the first row, here the folder's one file, and so reaches file1Click from the
    // keyboard.
    QTest::keyClick(&files, Qt::Key_Home);
    EXPECT_EQ(form.selection().imefajla, "song");
    EXPECT_EQ(form.selection().ekstenzijafajla, ".mp3");
    EXPECT_EQ(text.text(), "song.mp3");

    // Dir1's change signal runs dir1Change, which moves File1 but leaves chosen_ and Text1 alone.
    // So song.mp3 stays chosen though the new folder holds only other.wav.
    ASSERT_TRUE(control<toolkit::DirListBox>(form, "Dir1").setPath(canonical("music/sub")));
    EXPECT_EQ(files.path(), canonical("music/sub")) << "the file list did not follow";
    EXPECT_EQ(files.fileName(), "") << "a new folder starts with nothing chosen";
    EXPECT_EQ(form.selection().imefajla + form.selection().ekstenzijafajla, "song.mp3");
    EXPECT_EQ(text.text(), "song.mp3");
}

// The name on disk is kept as bytes because it need not be valid UTF-8. The label also becomes the
// test's name, so it may hold only letters, digits and underscores.
struct ShownCase {
    const char* what;
    QByteArray onDisk;
    QString shown;
};

void PrintTo(const ShownCase& c, std::ostream* os) {
    *os << c.what;
}

// WithParamInterface adds the parameter alone; TestWithParam would bring in a second
// ::testing::Test base beside Form1Test's.
class ShownName : public Form1Test, public ::testing::WithParamInterface<ShownCase> {};

// The list and the box show a name alike; the selection keeps its bytes.
TEST_P(ShownName, IsTheSameInTheListAndTheBox) {
    const ShownCase& c = GetParam();
    QDir(root.path()).mkpath("odd");
    const QByteArray folder = QFile::encodeName(root.filePath("odd"));
    // A std::ofstream takes the path's bytes as they are, which a QString path could not promise
    // for invalid UTF-8. The temporary closes at the end of the statement.
    ASSERT_TRUE(std::ofstream((folder + '/' + c.onDisk).toStdString()).good());
    window::Form1 form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    auto& files = control<toolkit::FileListBox>(form, "File1");
    ASSERT_TRUE(control<toolkit::DirListBox>(form, "Dir1").setPath(canonical("odd")));
    // The row must be there before Home can choose it.
    ASSERT_TRUE(fixtures::waitUntilRead(files));

    files.setFocus();
    QTest::keyClick(&files, Qt::Key_Home);
    const QString listed = files.model()->index(0, 0).data(Qt::DisplayRole).toString();
    EXPECT_EQ(listed, c.shown);
    EXPECT_EQ(control<QLineEdit>(form, "Text1").text(), c.shown);
    const playback::Selection& chosen = form.selection();
    // Encoding the joined parts must give back the bytes on disk, so a replacement character made
    // for display must not get into the selection.
    EXPECT_EQ(filenames::encodeFileName(chosen.imefajla + chosen.ekstenzijafajla), c.onDisk);
}

// A lone \xe9 is not valid UTF-8 and shows as U+FFFD; the newline and the three-byte override each
// show as one question mark. The override's literal is split because a hex escape would also
// swallow the "e" of "evil".
INSTANTIATE_TEST_SUITE_P(
    Names, ShownName,
    ::testing::Values(ShownCase{"NotUtf8", "caf\xe9.mp3", QStringLiteral("caf\uFFFD.mp3")},
                      ShownCase{"Newline", "two\nlines.mp3", QStringLiteral("two?lines.mp3")},
                      ShownCase{"RightToLeftOverride",
                                "a\xE2\x80\xAE"
                                "evil.mp3",
                                QStringLiteral("a?evil.mp3")}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Form1Test, TypingInTheNameBoxChoosesNothing) {
    window::Form1 form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    auto& text = control<QLineEdit>(form, "Text1");
    text.setFocus();
    // Typing changes only the box: no handler is connected to its edits, and chosen_ is set in
    // file1Click.
    QTest::keyClicks(&text, "typed.mp3");
    EXPECT_TRUE(form.selection().imefajla.isEmpty());
    EXPECT_TRUE(form.selection().ekstenzijafajla.isEmpty());
}

} // namespace
