#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>

namespace toolkit {

class Descriptor;

// Tells a list that the folder it shows has changed: a name came, went or was
// renamed, or the folder itself was removed, moved, locked or unmounted. A
// burst of changes (10,000 files copied in) makes one signal per quiet time,
// so that the folder is read a few times, not once per file.
class FolderWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int quietMilliseconds = 200;

    // changes: an inotify descriptor watching the folder (see FolderReader).
    explicit FolderWatch(std::shared_ptr<Descriptor> changes, QObject* parent = nullptr);
    ~FolderWatch() override;
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Signals again after the quiet time: for changes that came while the
    // list was busy reading.
    void changedMeanwhile();

signals:
    void changed();

private:
    void takeEvents();

    std::shared_ptr<Descriptor> changes_;
    QSocketNotifier wakeUp_;
    QTimer quiet_;
};

} // namespace toolkit
