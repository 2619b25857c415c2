// The player as a screen reader's user meets it: the real program on a private
// X server and a private D-Bus session, on which the accessibility bus starts,
// and a real AT-SPI client (python3-pyatspi, tests/e2e/screen_reader.py) that
// reads what the player shows and presses its buttons through the action
// interface, heard at a private sound server.
#include "mci/mci.h"
#include "tests/support/desktop_session.h"
#include "tests/support/processes.h"
#include "tests/support/recorder.h"
#include "tests/support/session_bus.h"
#include "tests/support/sound_files.h"
#include "tests/support/sound_servers.h"
#include "tests/support/temp_files.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <gtest/gtest.h>
#include <optional>

namespace {

const e2e::PlayerPrograms programs{SVIRAC_EXECUTABLE, CLOSE_WINDOW_EXECUTABLE};

constexpr double low = 440.0;

// What the service says about opening a path: the oracle for the alert.
std::string serviceReasonFor(const std::filesystem::path& file) {
    const std::string open = "open " + file.string() + " alias oracle";
    const MCIERROR code = mciSendStringA(open.c_str(), nullptr, 0, nullptr);
    mciSendStringA("close oracle", nullptr, 0, nullptr);
    std::array<char, 128> text{};
    mciGetErrorStringA(code, text.data(), text.size());
    return text.data();
}

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// One accessible as the client reported it.
struct Accessible {
    QJsonObject json;

    QString role() const { return json["role"].toString(); }
    QString name() const { return json["name"].toString(); }
    QString text() const { return json["text"].toString(); }
    // The names of the targets of a relation ("label for", "labelled by"), as
    // "role:name".
    QStringList targets(const QString& relation) const {
        QStringList found;
        for (const QJsonValue value : json["relations"].toArray()) {
            if (value["type"].toString() == relation) {
                for (const QJsonValue target : value["targets"].toArray()) {
                    found << target["role"].toString() + ':' + target["name"].toString();
                }
            }
        }
        return found;
    }
    // The key binding of an action, or nothing when it has no such action.
    std::optional<QString> keyOf(const QString& action) const {
        for (const QJsonValue value : json["actions"].toArray()) {
            if (value["name"].toString() == action) {
                return value["key"].toString();
            }
        }
        return std::nullopt;
    }
};

// The plain desktop, and GNOME, whose look the player learns from the
// desktop's settings portal on the same bus as the screen reader's.
struct Desktop {
    const char* name;
    bool gnome;
};

void PrintTo(const Desktop& desktop, std::ostream* out) {
    *out << desktop.name;
}

audiotest::EnvironmentChanges servicesOn(const Desktop& desktop, const e2e::XServer& xserver) {
    if (!desktop.gnome) {
        return {};
    }
    return {{"XDG_CURRENT_DESKTOP", "GNOME"},
            {"GSETTINGS_BACKEND", "memory"},
            {"DISPLAY", xserver.display()}};
}

class ScreenReader : public ::testing::TestWithParam<Desktop> {
protected:
    void SetUp() override {
        audiotest::writeTone(music / "a low.mp3", audiotest::Format::mp3, low, 10.0);
    }

    // Everything the application shows, once an accessible of this role and
    // name is among it.
    std::vector<Accessible> walk(const std::string& role = "frame",
                                 const std::string& name = "Form1") const {
        const auto result = client({"walk", role, name});
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        std::vector<Accessible> all;
        for (const QJsonValue value : QJsonDocument::fromJson(q(result.output).toUtf8()).array()) {
            all.push_back({value.toObject()});
        }
        return all;
    }

    bool act(const std::string& role, const std::string& name, const std::string& action) const {
        const auto result = client({"act", role, name, action});
        return result.exitCode == 0 &&
               QJsonDocument::fromJson(q(result.output).toUtf8()).object()["done"].toBool();
    }

    bool gone(const std::string& role, const std::string& name) const {
        return client({"gone", role, name}).exitCode == 0;
    }

    static std::optional<Accessible> find(const std::vector<Accessible>& all, const QString& role,
                                          const QString& name) {
        for (const Accessible& accessible : all) {
            if (accessible.role() == role && accessible.name() == name) {
                return accessible;
            }
        }
        return std::nullopt;
    }

    e2e::Player start() {
        audiotest::EnvironmentChanges environment{
            {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
            // What a screen reader sets on the bus, for Qt to show itself.
            {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}};
        if (GetParam().gnome) {
            environment.insert(environment.end(),
                               {{"XDG_CURRENT_DESKTOP", "GNOME"}, {"QT_QPA_PLATFORMTHEME", ""}});
        }
        return {xserver, music.path(), programs, environment};
    }

    audiotest::PulseServer pulse;
    audiotest::Recorder recorder{pulse};
    e2e::XServer xserver;
    e2e::SessionBus bus{e2e::SessionBus::Services::installed, servicesOn(GetParam(), xserver)};
    audiotest::TempDir music{"svirac-e2e-music"};

private:
    audiotest::ProgramResult client(std::vector<std::string> arguments) const {
        // Debian's python has pyatspi; one first on PATH may not.
        arguments.insert(arguments.begin(), {"env", "-u", "AT_SPI_BUS_ADDRESS", "/usr/bin/python3",
                                             SCREEN_READER_CLIENT});
        return audiotest::runProgram(arguments,
                                     {{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                      {"DISPLAY", xserver.display()},
                                      {"XDG_RUNTIME_DIR", bus.runtimeFolder().string()}});
    }
};

TEST_P(ScreenReader, HearsTheWindowAsAFrameAndEveryControlByItsLabelRoleAndAccessKey) {
    const e2e::Player app = start();
    const std::vector<Accessible> all = walk();
    ASSERT_FALSE(all.empty());

    EXPECT_TRUE(find(all, "frame", "Form1"));
    struct Labelled {
        const char* label;
        const char* role;
        // Qt names a combo box by its value and a list or table by its own
        // name (the file list is a table of one column, each file a cell); a
        // combo box and a text box point back to their label.
        bool pointsBack;
    };
    for (const Labelled& c :
         {Labelled{"Disk", "combo box", true}, Labelled{"Folder", "list", false},
          Labelled{"Fajlovi", "table", false}, Labelled{"Izabrani mp3 fajl", "text", true}}) {
        const auto label = find(all, "label", c.label);
        ASSERT_TRUE(label) << c.label;
        const QStringList controls = label->targets("label for");
        ASSERT_EQ(controls.size(), 1) << c.label;
        EXPECT_TRUE(controls[0].startsWith(QString::fromLatin1(c.role) + ':')) << c.label;
        const auto control = find(all, c.role, controls[0].section(':', 1));
        ASSERT_TRUE(control) << c.label;
        if (c.pointsBack) {
            EXPECT_EQ(control->targets("labelled by"),
                      QStringList{QStringLiteral("label:") + c.label});
        } else {
            EXPECT_EQ(control->name(), c.label);
        }
    }
    for (const auto& [caption, key] :
         {std::pair{"Play MP3 File", "Alt+P"}, std::pair{"Stop MP3 File", "Alt+S"}}) {
        const auto button = find(all, "push button", caption);
        ASSERT_TRUE(button) << caption;
        EXPECT_EQ(button->keyOf("Press"), std::optional<QString>(key)) << caption;
    }
}

TEST_P(ScreenReader, PressesPlayThroughTheActionInterfaceAndHearsErrorsAsAlerts) {
    const e2e::Player app = start();
    // With nothing chosen Play fails, and the box says why.
    ASSERT_TRUE(act("push button", "Play MP3 File", "Press"));
    const std::vector<Accessible> withBox = walk("alert", "Svirac");
    const QString reason = q(serviceReasonFor(music.path() / ""));
    EXPECT_TRUE(find(withBox, "label", reason)) << "no alert reads: " << reason.toStdString();
    ASSERT_TRUE(act("push button", "OK", "Press"));
    // Actions reach a window behind a modal box too; a user would wait.
    ASSERT_TRUE(gone("alert", "Svirac")) << "the box did not close";

    ASSERT_TRUE(act("table cell", "a low.mp3", "Toggle"));
    const auto chosen = find(walk(), "text", "Izabrani mp3 fajl");
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->text(), "a low.mp3");

    const std::size_t before = recorder.samples().size();
    ASSERT_TRUE(act("push button", "Play MP3 File", "Press"));
    EXPECT_TRUE(recorder.hears(low, before));
}

INSTANTIATE_TEST_SUITE_P(Desktops, ScreenReader,
                         ::testing::Values(Desktop{"Plain", false}, Desktop{"Gnome", true}),
                         [](const ::testing::TestParamInfo<Desktop>& c) {
                             return std::string(c.param.name);
                         });

} // namespace
