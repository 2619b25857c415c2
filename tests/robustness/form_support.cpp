/*
 * Turns test steps into input on a live window::Form1 and waits until it has taken effect. Player
 * finds the controls by object name, sends them clicks, keys or a new current row, then runs the
 * event loop until no turn is kept or the selection matches. MessageBoxes works beside it from a
 * timer, and has to exist before a step that may raise a box. heardAfterPlay joins a Player to a
 * recorder on the sound server and reduces what came out to one frequency.
 */
#include "tests/robustness/form_support.h"

#include "tests/support/analysis.h"
#include "tests/support/recorder.h"
#include "tests/support/waiting.h"
#include "window/toolkit/msgbox.h"
#include "window/toolkit/turns.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <array>

namespace formtest {

namespace {

constexpr int rate = audiotest::PulseServer::sampleRate;

// A click or key is a turn of the window's, which comes after whatever came
// before it (see window/toolkit/turns.h): until then it has not happened.
void letTheTurnsRun() {
    (void)QTest::qWaitFor([] { return toolkit::turnsKept() == 0; }, 20000);
}

} // namespace

QString serviceText(MCIERROR code) {
    std::array<char, 128> text{};
    mciGetErrorStringA(code, text.data(), text.size());
    return QString::fromUtf8(text.data());
}

// A modal box runs its own event loop, so the step that raised it cannot go on to answer it. The
// timer still fires inside that loop.
MessageBoxes::MessageBoxes() {
    timer_.callOnTimeout([this] { answer(); });
    timer_.start(10);
}

QStringList MessageBoxes::take() {
    QStringList texts;
    // The swap hands over the collected texts and leaves the member empty, so no text is returned
    // twice.
    texts.swap(texts_);
    return texts;
}

void MessageBoxes::answer() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || box->objectName() != QString::fromLatin1(toolkit::msgBoxObjectName) ||
        !box->isVisible()) {
        return;
    }
    // The text is read before the click, because the box may be gone once it closes.
    texts_.append(box->text());
    box->button(QMessageBox::Ok)->click();
}

// The old folder is saved before setCurrent replaces it, and the form is built afterwards so that
// it starts in startFolder.
Player::Player(const QString& startFolder) : previousFolder_(QDir::currentPath()) {
    QDir::setCurrent(startFolder);
    form_ = std::make_unique<window::Form1>();
    form_->show();
    if (!QTest::qWaitForWindowExposed(form_.get())) {
        throw std::runtime_error("the main window was not shown");
    }
    if (!settle()) {
        throw std::runtime_error("the lists did not read their folders");
    }
}

bool Player::settle() {
    return QTest::qWaitFor([&] { return !folders().reading() && !files().reading(); }, 20000);
}

// The window goes first, while its folder is still current; then whatever the service still has
// open is closed.
Player::~Player() {
    form_.reset();
    mciSendStringA("close all", nullptr, 0, nullptr);
    QDir::setCurrent(previousFolder_);
}

// The list may still be reading, or not yet have seen a file just made.
bool Player::choose(const QString& fileName) {
    // Declared outside the lambda so that the row found by the last poll is still there after the
    // wait.
    QModelIndex entry;
    (void)QTest::qWaitFor(
        [&] {
            const QAbstractItemModel& names = *files().model();
            const QModelIndexList found =
                names.match(names.index(0, 0), toolkit::FileNameModel::FileNameRole, fileName, 1,
                            Qt::MatchExactly | Qt::MatchCaseSensitive);
            entry = found.isEmpty() ? QModelIndex() : found.first();
            return entry.isValid();
        },
        10000);
    if (!entry.isValid()) {
        return false;
    }
    files().setCurrentIndex(entry);
    // The choice is a turn of the window's, after whatever came before it.
    return QTest::qWaitFor(
        [&] {
            const playback::Selection& chosen = form_->selection();
            // The selection holds the name in two parts, so only their concatenation can be
            // compared with fileName.
            return chosen.imefajla + chosen.ekstenzijafajla == fileName;
        },
        10000);
}

bool Player::openFolderEntry(const QString& text) {
    settle();
    const QModelIndexList found = folders().model()->match(
        folders().model()->index(0, 0), Qt::DisplayRole, text, 1, Qt::MatchExactly);
    if (found.size() != 1) {
        return false;
    }
    folders().setFocus();
    folders().setCurrentIndex(found.first());
    QTest::keyClick(&folders(), Qt::Key_Return);
    letTheTurnsRun();
    return true;
}

bool Player::chooseDrive(const QString& driveValue) {
    drives().setFocus();
    const int wanted = drives().findText(driveValue, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (wanted < 0) {
        return false;
    }
    // From row 0 to row 2 this takes two Down presses. The loop is bounded by count, so it ends
    // even if the index stops moving.
    const Qt::Key key = wanted > drives().currentIndex() ? Qt::Key_Down : Qt::Key_Up;
    for (int step = 0; step < drives().count() && drives().currentIndex() != wanted; ++step) {
        QTest::keyClick(&drives(), key);
        letTheTurnsRun();
    }
    return drives().drive() == driveValue;
}

void Player::pressPlay() {
    auto& play = control<toolkit::CommandButton>(*form_, "cmdplay");
    // The qualified call picks Qt's own click, whatever CommandButton itself declares under that
    // name.
    play.QAbstractButton::click();
    letTheTurnsRun();
}

void Player::pressStop() {
    auto& stop = control<toolkit::CommandButton>(*form_, "cmdStop");
    stop.QAbstractButton::click();
    letTheTurnsRun();
}

QStringList Player::fileNames() {
    QStringList names;
    for (int row = 0; row < files().model()->rowCount(); ++row) {
        names.append(files().model()->index(row, 0).data().toString());
    }
    return names;
}

std::optional<double> heardAfterPlay(Player& player, const audiotest::PulseServer& server) {
    // Recording starts before Play, so the start of the sound is not missed.
    audiotest::Recorder recorder(server);
    player.pressPlay();
    const bool heard = audiotest::waitUntil([&] {
        const std::vector<std::int16_t> samples = recorder.samples();
        // Waits for eight tenths of a second's worth of rate beyond the start of the sound, enough
        // to measure a tone without the silence before it.
        return samples.size() > audiotest::soundStart(samples) + rate * 8 / 10;
    });
    const std::vector<std::int16_t> samples = recorder.stop();
    player.pressStop();
    if (!heard) {
        return std::nullopt;
    }
    return audiotest::dominantFrequency(samples, rate);
}

} // namespace formtest
