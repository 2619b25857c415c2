// The sound server dying while the main window plays, and coming back: the
// player neither crashes nor pretends to play, and plays again once the
// server is there, without being restarted.
#include "tests/robustness/form_support.h"
#include "tests/support/analysis.h"
#include "tests/support/fixtures.h"
#include "tests/support/recorder.h"
#include "tests/support/sound_files.h"
#include "tests/support/sound_servers.h"
#include "tests/support/waiting.h"

#include <QFileInfo>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using formtest::serviceText;

constexpr double toneHz = 500.0;
constexpr double toleranceHz = 5.0;
constexpr int rate = audiotest::PulseServer::sampleRate;

class SoundServer : public testing::Test {
protected:
    void SetUp() override {
        if (std::filesystem::exists("/dev/snd")) {
            GTEST_SKIP() << "a sound card would answer where no server does";
        }
        audiotest::writeTone((root_ + QStringLiteral("/long.mp3")).toStdString(),
                             audiotest::Format::mp3, toneHz, 10.0);
        player_ = std::make_unique<formtest::Player>(root_);
        ASSERT_TRUE(player_->choose(QStringLiteral("long.mp3")));
    }

    // Presses Play and waits until the tone sounds, leaving it playing.
    void playUntilHeard() {
        audiotest::Recorder recorder(server_);
        player_->pressPlay();
        ASSERT_TRUE(audiotest::waitUntil([&] {
            const std::vector<std::int16_t> samples = recorder.samples();
            return samples.size() > audiotest::soundStart(samples) + rate / 2;
        })) << "nothing was heard";
        EXPECT_NEAR(audiotest::dominantFrequency(recorder.stop(), rate), toneHz, toleranceHz);
        EXPECT_EQ(boxes_.take(), QStringList());
    }

    fixtures::TempTree tree_;
    QString root_ = QFileInfo(tree_.root()).canonicalFilePath();
    audiotest::PulseServer server_;
    formtest::MessageBoxes boxes_;
    std::unique_ptr<formtest::Player> player_;
};

TEST_F(SoundServer, KilledWhilePlayingThenPlaySaysThereIsNoOutput) {
    ASSERT_NO_FATAL_FAILURE(playUntilHeard());
    server_.kill();
    // The service learns of it from the sound output, on its own threads.
    EXPECT_TRUE(audiotest::waitUntil([] {
        std::array<char, 32> mode{};
        return mciSendStringA("status mp3muzika mode", mode.data(), mode.size(), nullptr) !=
               mci::ok;
    }));

    player_->pressPlay();
    EXPECT_EQ(boxes_.take(), QStringList{serviceText(mci::noAudioOutput)});
    player_->pressStop();
    EXPECT_EQ(boxes_.take(), QStringList{serviceText(mci::noAudioOutput)})
        << "Stop tells the same story";
}

TEST_F(SoundServer, StartedAgainThenThePlayerPlaysWithoutARestart) {
    ASSERT_NO_FATAL_FAILURE(playUntilHeard());
    server_.kill();
    player_->pressPlay();
    EXPECT_EQ(boxes_.take(), QStringList{serviceText(mci::noAudioOutput)});

    server_.restart();
    ASSERT_NO_FATAL_FAILURE(playUntilHeard());
}

} // namespace
