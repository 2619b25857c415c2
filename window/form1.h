#pragma once

#include "playback/selection.h"
#include "window/toolkit/controls.h"
#include "window/toolkit/form.h"

namespace window {

// The player's one window: three lists to find a file, the chosen name, and
// Play and Stop.
class Form1 : public toolkit::Form {
    Q_OBJECT
public:
    Form1();

    const playback::Selection& selection() const { return chosen_; }
    // Where Play looks for the chosen file now.
    QString folder() const { return File1.path(); }

    // The desktop's media controls press these, so that each of them reaches
    // the handler of the button it stands for.
    QAbstractButton& playButton() { return cmdplay; }
    QAbstractButton& stopButton() { return cmdStop; }

    // What the commands of Play, Stop and the unload did, as their results
    // tell: after a failed Play nothing is open.
    enum class SoundCommands { played, playFailed, stopped, stopFailed, closed };

signals:
    // After the commands of Play, Stop and the unload have been sent. A sound
    // that ends later by itself says so through playback::SoundWatch.
    void soundCommandsSent(window::Form1::SoundCommands sent);
    // After a file was chosen, or the file list moved to another folder: the
    // file Play would play has changed.
    void choiceChanged();

private:
    void nameControls();
    static void labelControl(QLabel& label, QWidget& control);
    void connectHandlers();

    // The window and its buttons.
    void formLoad();
    void formUnload();
    void cmdplayClick();
    void cmdStopClick();

    // Browsing: the lists follow each other, a click chooses a file.
    void drive1Change();
    void dir1Change();
    void dir1LeftUnreadable();
    void file1Click();
    void showListError(const QString& message);
    void reportFailure(const toolkit::Result<QString>& result);
    void leaveUnreadableFolder();

    toolkit::Label Label2;
    toolkit::DriveListBox Drive1;
    toolkit::Label Label3;
    toolkit::Label Label4;
    toolkit::DirListBox Dir1;
    toolkit::FileListBox File1;
    toolkit::Label Label1;
    toolkit::TextBox Text1;
    toolkit::CommandButton cmdplay;
    toolkit::CommandButton cmdStop;

    // imefajla and ekstenzijafajla: the last file chosen, kept across folder
    // changes until another file is chosen.
    playback::Selection chosen_;
};

} // namespace window
