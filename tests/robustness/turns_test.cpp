// One turn at a time: while Play waits on a share that does not answer, or
// while its own message box is open, whatever else reaches the window is kept
// and carried out afterwards, in the order it came. Nothing of the window
// runs meanwhile, the service gets exactly close, open and play, and no
// second box opens over the first. The window here is the real one, on the
// real media service playing into a private sound server, with the desktop's
// media controls on a private session bus.
#include "mci/testing/in_process.h"
#include "mpris/media_controls.h"
#include "tests/robustness/form_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/processes.h"
#include "tests/support/session_bus.h"
#include "tests/support/slow_fs.h"
#include "tests/support/sound_files.h"
#include "tests/support/sound_servers.h"
#include "window/toolkit/disk/drives.h"
#include "window/toolkit/disk/folderwatch.h"
#include "window/toolkit/msgbox.h"
#include "window/toolkit/turns.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleTableInterface>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using audiotest::Format;

constexpr double toneHz = 440.0;
// The open answers within five seconds; what arrives meanwhile has to reach
// the window well before.
constexpr int arrivalLimitMs = 3000;
constexpr const char* folderFailure = "Cannot open the folder ";

// What the window shows, to see that nothing of it moved while a turn waited.
struct Shown {
    QString text;
    QString folder;
    QString fileFolder;
    int folderRows = 0;
    int fileRows = 0;
    int drives = 0;
    bool visible = false;

    bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& shown, std::ostream* out) {
    *out << "text \"" << shown.text.toStdString() << "\", folder " << shown.folder.toStdString()
         << " (" << shown.folderRows << " rows), files of " << shown.fileFolder.toStdString()
         << " (" << shown.fileRows << " rows), " << shown.drives << " drives"
         << (shown.visible ? "" : ", hidden");
}

class WhileATurnWaits;

// One thing that reaches the window while Play's turn waits.
struct Arrival {
    std::string name;
    // Before Play is pressed.
    std::function<void(WhileATurnWaits&)> arrange = [](WhileATurnWaits&) {};
    // While Play waits: what the world outside does.
    std::function<void(WhileATurnWaits&)> arrive;
    // Whether it has reached the window. Most are then kept for their turn.
    std::function<bool(WhileATurnWaits&)> arrived = [](WhileATurnWaits&) {
        return toolkit::turnsKept() > 0;
    };
    // Once it has reached the window, before Play goes on.
    std::function<void(WhileATurnWaits&)> reached = [](WhileATurnWaits&) {};
    // Once every turn kept has run.
    std::function<void(WhileATurnWaits&)> expectAfter;
};

// What Play waits on.
enum class Waiting {
    onTheShare, // its open, on a share that holds every open until released
    onItsBox,   // the message box of a Play that failed
};

struct Case {
    Waiting waiting;
    Arrival arrival;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.arrival.name << (c.waiting == Waiting::onTheShare ? " on the share" : " on its box");
}

QMessageBox* openBox() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box != nullptr && box->isVisible() &&
                   box->objectName() == QString::fromLatin1(toolkit::msgBoxObjectName)
               ? box
               : nullptr;
}

class WhileATurnWaits : public testing::TestWithParam<Case> {
public:
    // A drive that an arrival mounts.
    std::optional<slowfs::SlowFs> secondDrive;

    formtest::Player& player() { return *player_; }
    slowfs::SlowFs& share() { return *share_; }
    fs::path sharePath(const std::string& relative) const {
        return share_->mountPoint() / relative;
    }
    QString shareFolder(const std::string& relative = "") const {
        return QString::fromStdString(
            (relative.empty() ? share_->mountPoint() : sharePath(relative)).string());
    }
    const fs::path& source() const { return source_; }
    const Shown& shownWhenPlayWasPressed() const { return atPlay_; }
    // The file Play opens, from the share's root.
    const std::string& chosenFile() const { return chosen_; }
    const QStringList& boxes() const { return boxes_; }
    std::vector<std::string> commands() {
        const std::scoped_lock lock(mutex_);
        return commands_;
    }
    toolkit::CommandButton& button(const char* name) {
        return formtest::control<toolkit::CommandButton>(player().form(), name);
    }
    QLineEdit& text() { return formtest::control<QLineEdit>(player().form(), "Text1"); }
    // Qt's clicks of a button from now on, each of which the button keeps as
    // a turn of its own before this hears of it.
    void countClicksOf(const char* name) {
        QObject::connect(&button(name), &QAbstractButton::clicked, [this] { ++clicks_; });
    }
    int clicks() const { return clicks_; }

    // A media controls' client, run to its answer while the window waits.
    void callMediaControls(const std::vector<std::string>& arguments) {
        std::vector<std::string> command{"dbus-send", "--session", "--print-reply",
                                         "--dest=org.mpris.MediaPlayer2.svirac",
                                         "/org/mpris/MediaPlayer2"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        client_ = std::make_unique<audiotest::ChildProcess>(
            command, audiotest::ChildProcess::Options{bus_->environment(), clientOutput_});
    }
    bool clientAnswered() { return client_ && !client_->running(); }
    std::string clientOutput() const {
        std::ifstream in(clientOutput_);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string openOf(const std::string& relative) const {
        return "open " + sharePath(relative).string() + " alias mp3muzika";
    }
    std::vector<std::string> playOf(const std::string& relative) const {
        return {"close mp3muzika", openOf(relative), "play mp3muzika"};
    }

    Shown shown() {
        Shown now;
        now.text = text().text();
        now.folder = player().folders().path();
        now.fileFolder = player().files().path();
        now.folderRows = player().folders().model()->rowCount();
        now.fileRows = player().files().model()->rowCount();
        now.drives = player().drives().count();
        now.visible = player().form().isVisible();
        return now;
    }

protected:
    void SetUp() override {
        // As root the mounts are this test's alone; others mount through
        // fusermount, where everybody sees them.
        slowfs::ownMounts();
        if (const auto why = slowfs::unavailable()) {
            GTEST_SKIP() << *why;
        }
        source_ = tree_.root().toStdString() + "/source";
        for (const std::string folder : {"", "sub", "many"}) {
            fs::create_directories(source_ / folder);
            // Long enough not to end by itself during the test.
            audiotest::writeTone(source_ / folder / "a.wav", Format::wav, toneHz, 20.0);
            audiotest::writeTone(source_ / folder / "b.wav", Format::wav, toneHz, 20.0);
            std::ofstream(source_ / folder / "broken.wav") << "not a sound at all";
        }
        share_.emplace(source_, tree_.root().toStdString() + "/share");
        server_.emplace();
        environment_.emplace(bus_->environment());
        player_.emplace(shareFolder());
        mediaControls_.emplace(player().form());
        watchHandlers();
        mci::testing::observeCommands([this](std::string_view command) { sent(command); });
    }

    void TearDown() override {
        mci::testing::observeCommands({});
        if (share_) {
            share_->release();
        }
    }

    void chooseFile(const QString& name) { ASSERT_TRUE(player().choose(name)); }

    // Presses Play with the arrival timed to come while it waits, then lets
    // everything kept run.
    void playWhileItArrives() {
        const Case& c = GetParam();
        atPlay_ = shown();
        if (c.waiting == Waiting::onTheShare) {
            share().hang("open");
        }
        QTimer boxes;
        boxes.callOnTimeout([this] { answerBox(); });
        boxes.start(5);
        player().pressPlay();
        EXPECT_TRUE(arrivalStarted_) << "Play did not wait";
        EXPECT_TRUE(arrivedInTime_) << "it did not reach the window while Play waited";
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                return toolkit::turnsKept() == 0 && QApplication::activeModalWidget() == nullptr;
            },
            20000));
        // A list that was busy when its folder's change was told looks at
        // the change a quiet time after it has finished.
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                formtest::Player& p = player();
                return !p.files().reading() && !p.folders().reading() &&
                       !p.files().changesToLookAt() && !p.folders().changesToLookAt();
            },
            20000));
        // The turn that emptied the queue has ended once its effects are seen.
        QApplication::processEvents();
    }

    void expectNothingRanWhilePlayWaited() {
        EXPECT_EQ(shownWhileWaiting_, atPlay_) << "the window moved while Play waited";
        EXPECT_EQ(handlersWhileWaiting_, std::vector<std::string>())
            << "handlers ran inside Play's wait";
        EXPECT_EQ(boxesWhileWaiting_, GetParam().waiting == Waiting::onItsBox ? 1 : 0)
            << "a second box opened over Play's";
    }

    void setChosenFile(const QString& name) {
        chosen_ = QString(player().files().path() + u'/' + name)
                      .toStdString()
                      .substr(shareFolder().size() + 1);
    }

private:
    // Every signal that starts a handler of the window.
    void watchHandlers() {
        watch(player().drives(), &toolkit::DriveListBox::change, "Drive1 change");
        watch(player().folders(), &toolkit::DirListBox::change, "Dir1 change");
        watch(player().folders(), &toolkit::DirListBox::error, "Dir1 error");
        watch(player().folders(), &toolkit::DirListBox::leftUnreadable, "Dir1 left");
        watch(player().files(), &toolkit::FileListBox::click, "File1 click");
        watch(button("cmdplay"), &toolkit::CommandButton::click, "cmdplay click");
        watch(button("cmdStop"), &toolkit::CommandButton::click, "cmdStop click");
        watch(static_cast<toolkit::Form&>(player().form()), &toolkit::Form::unload, "Form unload");
        // On the share, Play's wait ends as its commands return.
        QObject::connect(&player().form(), &window::Form1::soundCommandsSent, [this] {
            if (GetParam().waiting == Waiting::onTheShare) {
                waiting_ = false;
            }
        });
    }

    template <typename Control, typename Signal>
    void watch(Control& control, Signal signal, const char* name) {
        QObject::connect(&control, signal, [this, name] {
            if (waiting_) {
                handlersWhileWaiting_.emplace_back(name);
            }
        });
    }

    static int boxesShown() {
        int shown = 0;
        for (const QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<const QMessageBox*>(window) != nullptr && window->isVisible()) {
                ++shown;
            }
        }
        return shown;
    }

    // On the thread that sends it.
    void sent(std::string_view command) {
        const std::scoped_lock lock(mutex_);
        commands_.emplace_back(command);
        if (GetParam().waiting == Waiting::onTheShare && command.starts_with("open ") &&
            !arrivalPosted_) {
            arrivalPosted_ = true;
            QMetaObject::invokeMethod(
                qApp, [this] { startArrival(); }, Qt::QueuedConnection);
        }
    }

    // Inside Play's wait, on the event thread, as the world outside would.
    void startArrival() {
        arrivalStarted_ = true;
        waiting_ = true;
        const Arrival& arrival = GetParam().arrival;
        arrival.arrive(*this);
        arrivalTime_.start();
        poll_.callOnTimeout([this, &arrival] {
            const bool arrived = arrival.arrived(*this);
            if (!arrived && arrivalTime_.elapsed() < arrivalLimitMs) {
                return;
            }
            poll_.stop();
            arrivedInTime_ = arrived;
            endArrival();
        });
        poll_.start(5);
    }

    void endArrival() {
        shownWhileWaiting_ = shown();
        boxesWhileWaiting_ = boxesShown();
        GetParam().arrival.reached(*this);
        if (GetParam().waiting == Waiting::onTheShare) {
            share().release("open");
        } else if (QMessageBox* box = openBox()) {
            waiting_ = false;
            boxes_.append(box->text());
            box->button(QMessageBox::Ok)->click();
        }
    }

    // Play's own box starts the arrival and is closed once it has come;
    // every other box is answered at once.
    void answerBox() {
        QMessageBox* box = openBox();
        if (box == nullptr || box == answering_) {
            return;
        }
        if (GetParam().waiting == Waiting::onItsBox && !arrivalStarted_) {
            answering_ = box;
            startArrival();
            return;
        }
        answering_ = box;
        boxes_.append(box->text());
        box->button(QMessageBox::Ok)->click();
    }

    fixtures::TempTree tree_;
    fs::path source_;
    std::optional<slowfs::SlowFs> share_;
    std::optional<audiotest::PulseServer> server_;
    std::optional<e2e::SessionBus> bus_{std::in_place};
    std::optional<audiotest::ScopedEnvironment> environment_;
    std::optional<formtest::Player> player_;
    std::string chosen_;
    std::optional<mpris::MediaControls> mediaControls_;
    std::unique_ptr<audiotest::ChildProcess> client_;
    fs::path clientOutput_ = tree_.root().toStdString() + "/client.out";

    std::mutex mutex_;
    std::vector<std::string> commands_;
    bool arrivalPosted_ = false;

    QTimer poll_;
    QElapsedTimer arrivalTime_;
    bool arrivalStarted_ = false;
    bool arrivedInTime_ = false;
    bool waiting_ = false;
    Shown atPlay_;
    Shown shownWhileWaiting_;
    std::vector<std::string> handlersWhileWaiting_;
    int boxesWhileWaiting_ = 0;
    QPointer<QMessageBox> answering_;
    QStringList boxes_;
    int clicks_ = 0;
};

// What Play chooses and what its own turn sends, by what it waits on.
QString chosenFor(Waiting waiting) {
    return waiting == Waiting::onTheShare ? QStringLiteral("a.wav") : QStringLiteral("broken.wav");
}

TEST_P(WhileATurnWaits, WhatArrivesIsKeptAndCarriedOutAfterwardsInOrder) {
    const Case& c = GetParam();
    chooseFile(chosenFor(c.waiting));
    c.arrival.arrange(*this);
    setChosenFile(chosenFor(c.waiting));

    playWhileItArrives();

    expectNothingRanWhilePlayWaited();
    const std::vector<std::string> sent = commands();
    const std::vector<std::string> play = playOf(chosenFile());
    ASSERT_GE(sent.size(), 3U);
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 3), play)
        << "Play's own commands";
    if (c.waiting == Waiting::onItsBox) {
        ASSERT_FALSE(boxes().isEmpty());
        EXPECT_EQ(boxes().first(), formtest::serviceText(mci::damagedFile)) << "Play's box first";
    }
    c.arrival.expectAfter(*this);
}

// The commands after Play's own, and the boxes after Play's own (if any).
// Left out are the media controls' questions about a sound that a Play
// started (what it does, where it is, its tags), which they ask in a turn of
// their own once the turns before it have run: no arrival causes them.
std::vector<std::string> commandsAfterPlay(WhileATurnWaits& t) {
    const std::vector<std::string> sent = t.commands();
    std::vector<std::string> after;
    std::copy_if(sent.begin() + 3, sent.end(), std::back_inserter(after),
                 [](const std::string& command) { return !command.starts_with("status "); });
    return after;
}

// Once the window has released the sound for good, nothing is sent at all.
std::string lastCommand(WhileATurnWaits& t) {
    const std::vector<std::string> sent = t.commands();
    return sent.empty() ? std::string() : sent.back();
}

QStringList boxesAfterPlay(WhileATurnWaits& t) {
    QStringList boxes = t.boxes();
    if (!boxes.isEmpty() && boxes.first() == formtest::serviceText(mci::damagedFile)) {
        boxes.removeFirst();
    }
    return boxes;
}

bool startsWithFolderFailure(const QStringList& boxes) {
    return boxes.size() == 1 && boxes.first().startsWith(QLatin1String(folderFailure));
}

std::vector<Arrival> arrivals() {
    return {
        {.name = "a list's batch",
         .arrange =
             [](WhileATurnWaits& t) {
                 for (int i = 0; i < 1500; ++i) {
                     fs::create_directory(t.source() / "many" / ("d" + std::to_string(i)));
                 }
                 // A page of names at a time, each a while in coming.
                 t.share().delay("readdir", std::chrono::milliseconds(100));
                 ASSERT_TRUE(t.player().folders().setPath(t.shareFolder("many")));
             },
         .arrive = [](WhileATurnWaits&) {},
         .expectAfter =
             [](WhileATurnWaits& t) {
                 EXPECT_GE(t.player().folders().model()->rowCount(), 1500);
                 EXPECT_EQ(t.player().files().model()->rowCount(), 3);
                 EXPECT_EQ(commandsAfterPlay(t), std::vector<std::string>());
             }},
        {.name = "a folder's failure, with its box",
         .arrange =
             [](WhileATurnWaits& t) {
                 // The user opens a subfolder, which the share cannot list:
                 // on the share it holds the listing until Play waits, then
                 // gives up on it; the box fails at once. (While a listing is
                 // held, nothing in that folder can be looked up, and Play's
                 // file is in it.)
                 if (t.GetParam().waiting == Waiting::onTheShare) {
                     t.share().hang("readdir");
                 } else {
                     t.share().fail("readdir", EIO, 1);
                 }
                 ASSERT_TRUE(t.player().openFolderEntry(QStringLiteral("sub")));
             },
         .arrive =
             [](WhileATurnWaits& t) {
                 if (t.GetParam().waiting == Waiting::onTheShare) {
                     t.share().fail("readdir", EIO, 1);
                     t.share().release("readdir");
                 }
             },
         // The lists share one reading of the folder; both have heard, and
         // each has been told: that it opened, and that listing it failed.
         .arrived =
             [](WhileATurnWaits& t) {
                 return t.share().failed("readdir") == 1 && toolkit::turnsKept() >= 4;
             },
         .expectAfter =
             [](WhileATurnWaits& t) {
                 EXPECT_TRUE(startsWithFolderFailure(boxesAfterPlay(t)))
                     << boxesAfterPlay(t).join(u'|').toStdString();
                 EXPECT_EQ(t.player().folders().path(), t.shareFolder()) << "went back";
                 EXPECT_EQ(t.player().files().path(), t.shareFolder());
                 EXPECT_EQ(commandsAfterPlay(t), std::vector<std::string>());
             }},
        {.name = "a drive mounted",
         .arrive =
             [](WhileATurnWaits& t) {
                 t.secondDrive.emplace(t.source() / "sub", t.source().parent_path() / "stick",
                                       std::vector<std::string>{"--name", "usbstick"});
             },
         // The mount table's change is kept for its turn. Other programs'
         // mounts come and go on the same table meanwhile (other tests'
         // shares), so the count of drives says nothing; the drive does.
         .arrived =
             [](WhileATurnWaits& t) {
                 const auto* table = t.player().drives().window()->findChild<toolkit::MountTable*>(
                     QString(), Qt::FindDirectChildrenOnly);
                 return table != nullptr && toolkit::turnsKeptFor(*table) > 0;
             },
         .expectAfter =
             [](WhileATurnWaits& t) {
                 const QString stick =
                     QString::fromStdString((t.source().parent_path() / "stick").string());
                 EXPECT_GE(t.player().drives().findText(QLatin1String("[") + stick + u']',
                                                        Qt::MatchEndsWith),
                           0)
                     << "the drive mounted while Play waited is not listed";
                 EXPECT_EQ(commandsAfterPlay(t), std::vector<std::string>());
             }},
        {.name = "a file made in the folder shown",
         .arrive =
             [](WhileATurnWaits& t) {
                 std::ofstream(t.sharePath("new.wav")) << "made while Play waited";
             },
         // The file list's own watch has told of it; the folder list's may
         // tell first, or other work be kept before it.
         .arrived =
             [](WhileATurnWaits& t) {
                 const auto* watch = t.player().files().findChild<toolkit::FolderWatch*>();
                 return watch != nullptr && toolkit::turnsKeptFor(*watch) > 0;
             },
         .expectAfter =
             [](WhileATurnWaits& t) {
                 EXPECT_EQ(t.player().files().model()->rowCount(),
                           t.shownWhenPlayWasPressed().fileRows + 1);
                 EXPECT_EQ(commandsAfterPlay(t), std::vector<std::string>());
             }},
        {.name = "a screen reader choosing a file and pressing Play",
         .arrive =
             [](WhileATurnWaits& t) {
                 QAccessibleInterface* files =
                     QAccessible::queryAccessibleInterface(&t.player().files());
                 const QModelIndexList b =
                     t.player().files().model()->match(t.player().files().model()->index(0, 0),
                                                       Qt::DisplayRole, QStringLiteral("b.wav"));
                 ASSERT_EQ(b.size(), 1);
                 files->tableInterface()->selectRow(b.first().row());
                 QAccessibleInterface* play =
                     QAccessible::queryAccessibleInterface(&t.button("cmdplay"));
                 t.countClicksOf("cmdplay");
                 play->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
             },
         // The press action shows the button pressed for a tenth of a second
         // and clicks it only then, while other turns may have been kept.
         .arrived = [](WhileATurnWaits& t) { return t.clicks() > 0 && toolkit::turnsKept() >= 2; },
         .expectAfter =
             [](WhileATurnWaits& t) {
                 EXPECT_EQ(t.text().text(), QStringLiteral("b.wav"));
                 EXPECT_EQ(commandsAfterPlay(t), t.playOf("b.wav"));
             }},
        {.name = "a timer pressing Stop",
         .arrive =
             [](WhileATurnWaits& t) {
                 QTimer::singleShot(0, &t.button("cmdStop"),
                                    [&t] { t.button("cmdStop").QAbstractButton::click(); });
             },
         .expectAfter =
             [](WhileATurnWaits& t) {
                 EXPECT_EQ(commandsAfterPlay(t), std::vector<std::string>{"stop mp3muzika"});
             }},
        {.name = "the media controls' Play",
         .arrive =
             [](WhileATurnWaits& t) {
                 t.callMediaControls({"org.mpris.MediaPlayer2.Player.Play"});
             },
         .arrived =
             [](WhileATurnWaits& t) { return t.clientAnswered() && toolkit::turnsKept() > 0; },
         .expectAfter =
             [](WhileATurnWaits& t) { EXPECT_EQ(commandsAfterPlay(t), t.playOf(t.chosenFile())); }},
        {.name = "the media controls asking what plays",
         .arrive =
             [](WhileATurnWaits& t) {
                 t.callMediaControls({"org.freedesktop.DBus.Properties.Get",
                                      "string:org.mpris.MediaPlayer2.Player",
                                      "string:PlaybackStatus"});
             },
         // Answered at once, from what is known, while Play waits.
         .arrived = [](WhileATurnWaits& t) { return t.clientAnswered(); },
         .expectAfter =
             [](WhileATurnWaits& t) {
                 EXPECT_NE(t.clientOutput().find("\"Stopped\""), std::string::npos)
                     << t.clientOutput();
                 EXPECT_EQ(commandsAfterPlay(t), std::vector<std::string>());
             }},
        {.name = "the media controls' Quit",
         .arrive = [](WhileATurnWaits& t) { t.callMediaControls({"org.mpris.MediaPlayer2.Quit"}); },
         .arrived =
             [](WhileATurnWaits& t) { return t.clientAnswered() && toolkit::turnsKept() > 0; },
         .expectAfter =
             [](WhileATurnWaits& t) {
                 EXPECT_FALSE(t.player().form().isVisible());
                 EXPECT_EQ(commandsAfterPlay(t), std::vector<std::string>{"close mp3muzika"});
                 EXPECT_EQ(lastCommand(t), "close mp3muzika") << "nothing follows the last close";
             }},
        {.name = "a request to close the window",
         .arrive = [](WhileATurnWaits& t) { t.player().form().close(); },
         .expectAfter =
             [](WhileATurnWaits& t) {
                 EXPECT_FALSE(t.player().form().isVisible());
                 EXPECT_EQ(commandsAfterPlay(t), std::vector<std::string>{"close mp3muzika"});
                 EXPECT_EQ(lastCommand(t), "close mp3muzika") << "nothing follows the last close";
             }},
    };
}

std::vector<Case> cases() {
    std::vector<Case> all;
    for (const Waiting waiting : {Waiting::onTheShare, Waiting::onItsBox}) {
        for (const Arrival& arrival : arrivals()) {
            all.push_back({waiting, arrival});
        }
    }
    return all;
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
    std::string name = (info.param.waiting == Waiting::onTheShare ? "OnTheShare_" : "OnItsBox_");
    bool upper = true;
    for (const char c : info.param.arrival.name) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Arrivals, WhileATurnWaits, testing::ValuesIn(cases()), caseName);

} // namespace
