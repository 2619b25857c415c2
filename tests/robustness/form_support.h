// The main window driven as a user drives it, with the real media service
// playing into a private sound server, for tests in this process or in a
// child that runs as another user or with its own mounts.
#pragma once

#include "mci/mci.h"
#include "tests/support/sound_servers.h"
#include "window/form1.h"
#include "window/toolkit/controls.h"

#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace formtest {

template <typename T> T& control(QWidget& form, const char* name) {
    auto* found = form.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) {
        throw std::runtime_error(std::string("no control ") + name);
    }
    return *found;
}

// The text the service gives for a code, as the box shows it.
QString serviceText(MCIERROR code);

// Answers every message box of the application while it lives, as a user
// pressing OK would, and keeps what each said.
class MessageBoxes {
public:
    MessageBoxes();
    MessageBoxes(const MessageBoxes&) = delete;
    MessageBoxes& operator=(const MessageBoxes&) = delete;

    // The texts shown since the last call.
    QStringList take();

private:
    void answer();

    QTimer timer_;
    QStringList texts_;
};

// The main window, started in a folder.
class Player {
public:
    explicit Player(const QString& startFolder);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    window::Form1& form() { return *form_; }
    toolkit::DirListBox& folders() { return control<toolkit::DirListBox>(*form_, "Dir1"); }
    toolkit::FileListBox& files() { return control<toolkit::FileListBox>(*form_, "File1"); }
    toolkit::DriveListBox& drives() { return control<toolkit::DriveListBox>(*form_, "Drive1"); }

    // Waits until the lists have read their folders; whether they have.
    bool settle();
    // Clicks a file in the file list, once it is listed; false when it is
    // not within a few seconds.
    bool choose(const QString& fileName);
    // Opens an entry of the folder list with Enter, as the keyboard does.
    bool openFolderEntry(const QString& text);
    // Moves through the drive list with the arrow keys until it shows the drive.
    bool chooseDrive(const QString& driveValue);
    void pressPlay();
    void pressStop();

    // The shown names of the file list.
    QStringList fileNames();

private:
    QString previousFolder_;
    std::unique_ptr<window::Form1> form_;
};

// Presses Play and returns the frequency heard, or nothing when nothing was.
std::optional<double> heardAfterPlay(Player& player, const audiotest::PulseServer& server);

} // namespace formtest
