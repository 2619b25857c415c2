/*
 * Helps widget tests with a temporary folder tree, list contents as strings, waits of at most 10
 * seconds, an application font swapped for a scope, and printers for Qt strings. The waits run the
 * event loop, so they belong on the GUI thread. Failures to make a folder or file are recorded
 * without stopping the test, and the path comes back all the same.
 */
#include "tests/support/fixtures.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

namespace fixtures {

TempTree::TempTree() : dir_(QDir::tempPath() + QStringLiteral("/svirac-window-XXXXXX")) {
    if (!dir_.isValid()) {
        ADD_FAILURE() << "cannot create a temporary folder: " << dir_.errorString().toStdString();
    }
    // Open to everyone, so that a test may look at it as another user.
    QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                           QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                           QFileDevice::ExeOther);
}

// By the bytes of the names: Qt's own removal passes over a name that is not
// UTF-8, and so leaves the tree behind.
TempTree::~TempTree() {
    // Switched off so that the QTemporaryDir does not try a removal of its own after this one.
    dir_.setAutoRemove(false);
    std::error_code ignored;
    std::filesystem::remove_all(QFile::encodeName(dir_.path()).toStdString(), ignored);
}

QString TempTree::folder(const QString& relative) const {
    QString path = dir_.filePath(relative);
    EXPECT_TRUE(QDir().mkpath(path)) << path.toStdString();
    return path;
}

// The parent folder must exist already, from folder() for one; opening for writing empties a file
// that is there.
QString TempTree::file(const QString& relative) const {
    QString path = dir_.filePath(relative);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    return path;
}

QStringList displayTexts(const QAbstractItemModel& model) {
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row) {
        texts.append(model.index(row, 0).data().toString());
    }
    return texts;
}

QStringList rowsOf(const QAbstractItemModel& model, int role) {
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row) {
        texts.append(model.index(row, 0).data(role).toString());
    }
    return texts;
}

void showActive(QWidget& window) {
    window.show();
    window.activateWindow();
    // ASSERT_TRUE leaves only this function, so the calling test runs on after a failure.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 10000));
}

bool waitFor(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 10000);
}

// Nested objects must end in reverse order, as scopes do, or an earlier font comes back too soon.
ApplicationFont::ApplicationFont(const QFont& font) : previous_(QApplication::font()) {
    QApplication::setFont(font);
}

ApplicationFont::~ApplicationFont() {
    QApplication::setFont(previous_);
}

QFont fontAsDrawn() {
    return QFont(QStringLiteral("DejaVu Sans"), 8);
}

} // namespace fixtures

// In the global namespace, as QString is, so that GoogleTest finds it by argument-dependent
// lookup.
void PrintTo(const QString& string, std::ostream* out) {
    *out << '"' << string.toStdString() << '"';
}

void PrintTo(const QStringList& strings, std::ostream* out) {
    *out << '{';
    for (qsizetype i = 0; i < strings.size(); ++i) {
        *out << (i == 0 ? "" : ", ");
        PrintTo(strings[i], out);
    }
    *out << '}';
}
