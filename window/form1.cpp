#include "window/form1.h"

#include "playback/errorreport.h"
#include "playback/playback.h"

namespace window {

using toolkit::Twips;

Form1::Form1()
    : Form(QStringLiteral("Form1"), 6210, 5550),
      Label2(*this, QStringLiteral("Disk"), Twips{120, 120, 315, 195}, 7, true),
      Drive1(*this, Twips{120, 360, 2895, 315}, 2),
      Label3(*this, QStringLiteral("Folder"), Twips{120, 720, 435, 195}, 8, true),
      Label4(*this, QStringLiteral("Fajlovi"), Twips{3120, 720, 450, 195}, 9, true),
      Dir1(*this, Twips{120, 960, 2895, 2790}, 3), File1(*this, Twips{3120, 960, 2895, 2820}, 4),
      Label1(*this, QStringLiteral("Izabrani mp3 fajl"), Twips{120, 4080, 3135, 255}, 6, false),
      Text1(*this, Twips{120, 4320, 3735, 375}, 5),
      cmdplay(*this, QStringLiteral("&Play MP3 File"), Twips{4320, 4320, 1695, 495}, 0),
      cmdStop(*this, QStringLiteral("&Stop MP3 File"), Twips{4320, 4920, 1695, 495}, 1) {
    nameControls();
    setDefaultButton(cmdplay);
    setCancelButton(cmdStop);
    connectHandlers();
}

void Form1::nameControls() {
    // Names that tests and accessibility tools can find the controls by.
    Label2.setObjectName(QStringLiteral("Label2"));
    Drive1.setObjectName(QStringLiteral("Drive1"));
    Label3.setObjectName(QStringLiteral("Label3"));
    Label4.setObjectName(QStringLiteral("Label4"));
    Dir1.setObjectName(QStringLiteral("Dir1"));
    File1.setObjectName(QStringLiteral("File1"));
    Label1.setObjectName(QStringLiteral("Label1"));
    Text1.setObjectName(QStringLiteral("Text1"));
    cmdplay.setObjectName(QStringLiteral("cmdplay"));
    cmdStop.setObjectName(QStringLiteral("cmdStop"));
    // Each label names the control under it, for screen readers too: Qt
    // turns a buddy into the "label for" and "labelled by" relations, which
    // is how a drive list is announced as "Disk" rather than by its value.
    labelControl(Label2, Drive1);
    labelControl(Label3, Dir1);
    labelControl(Label4, File1);
    labelControl(Label1, Text1);
}

void Form1::labelControl(QLabel& label, QWidget& control) {
    label.setBuddy(&control);
    control.setAccessibleName(label.text());
}

void Form1::connectHandlers() {
    connect(this, &Form::load, this, &Form1::formLoad);
    connect(this, &Form::unload, this, &Form1::formUnload);
    connect(&cmdplay, &toolkit::CommandButton::click, this, &Form1::cmdplayClick);
    connect(&cmdStop, &toolkit::CommandButton::click, this, &Form1::cmdStopClick);
    connect(&Drive1, &toolkit::DriveListBox::change, this, &Form1::drive1Change);
    connect(&Dir1, &toolkit::DirListBox::change, this, &Form1::dir1Change);
    connect(&Dir1, &toolkit::DirListBox::leftUnreadable, this, &Form1::dir1LeftUnreadable);
    connect(&File1, &toolkit::FileListBox::click, this, &Form1::file1Click);
    connect(&Dir1, &toolkit::DirListBox::error, this, &Form1::showListError);
}

void Form1::formLoad() {
    Text1.setText(QString());
}

void Form1::formUnload() {
    playback::closedevice();
    emit soundCommandsSent(SoundCommands::closed);
}

void Form1::cmdplayClick() {
    // The folder is read at the moment of the request: the user may have
    // moved on since choosing the file.
    const MCIERROR result = playback::playfile(File1.path(), chosen_);
    emit soundCommandsSent(result == 0 ? SoundCommands::played : SoundCommands::playFailed);
    if (result != 0) {
        playback::showerror(result);
        leaveUnreadableFolder();
    }
}

void Form1::cmdStopClick() {
    const MCIERROR result = playback::stopfile();
    emit soundCommandsSent(result == 0 ? SoundCommands::stopped : SoundCommands::stopFailed);
    if (result != 0) {
        playback::showerror(result);
    }
}

} // namespace window
