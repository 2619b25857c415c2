#pragma once

#include <QAbstractItemModel>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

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

} // namespace fixtures

#include <ostream>

// Readable failure messages for Qt strings.
void PrintTo(const QString& string, std::ostream* out);
void PrintTo(const QStringList& strings, std::ostream* out);
