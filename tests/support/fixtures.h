#pragma once

#include <QAbstractItemModel>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>

namespace fixtures {

// A fresh folder tree for one test, removed afterwards.
class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    QString root() const { return dir_.path(); }
    // Creates the folder (and its parents) below the root; returns its path.
    QString folder(const QString& relative) const;
    // Creates an empty file below the root; returns its path.
    QString file(const QString& relative) const;

private:
    QTemporaryDir dir_;
};

QStringList displayTexts(const QAbstractItemModel& model);

// Shows the window and waits until it has the keyboard.
void showActive(QWidget& window);

// Waits (bounded) until the condition holds; returns whether it did.
bool waitFor(const std::function<bool()>& condition);

// While it lives, the application's font is this one, and the widgets made
// meanwhile take it; then the previous font comes back.
class ApplicationFont {
public:
    explicit ApplicationFont(const QFont& font);
    ~ApplicationFont();
    ApplicationFont(const ApplicationFont&) = delete;
    ApplicationFont& operator=(const ApplicationFont&) = delete;

private:
    QFont previous_;
};

// DejaVu Sans 8 pt (fonts-dejavu-core), whose lines are as high as those of
// the font the layouts are drawn for: in it a layout shows at exactly 15 twips
// a pixel, whatever fonts the machine has and prefers.
QFont fontAsDrawn();

// Waits (bounded) until a folder or file list has read its folder, which it
// does off the event loop; returns whether it has.
template <typename List> bool waitUntilRead(const List& list) {
    return waitFor([&] { return !list.reading(); });
}

// Waits (bounded) until a list has also looked at the changes it was told of
// while it was reading, which it does a quiet time after the reading, by
// reading again; returns whether it has.
template <typename List> bool waitUntilCaughtUp(const List& list) {
    return waitFor([&] { return !list.reading() && !list.changesToLookAt(); });
}

// The exact names a list holds (its FileNameRole or FolderPathRole), or the
// text it shows (Qt::DisplayRole), row by row.
QStringList rowsOf(const QAbstractItemModel& model, int role);

} // namespace fixtures

#include <ostream>

// Readable failure messages for Qt strings.
void PrintTo(const QString& string, std::ostream* out);
void PrintTo(const QStringList& strings, std::ostream* out);
