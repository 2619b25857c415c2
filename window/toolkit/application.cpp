#include "window/toolkit/application.h"

#include "window/toolkit/desktoplook.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace toolkit {

namespace {

std::string describedVariable(const char* name) {
    const QByteArray value = qgetenv(name);
    return value.isEmpty() ? std::string(name) + " unset" : std::string(name) + "=" + value.data();
}

[[noreturn]] void giveUpForWantOfAWindowSystem() {
    const std::string line = "svirac: cannot open its window: Qt found no display to use (" +
                             describedVariable("QT_QPA_PLATFORM") + ", " +
                             describedVariable("WAYLAND_DISPLAY") + ", " +
                             describedVariable("DISPLAY") +
                             "); Wayland needs the package qt6-wayland and a running "
                             "compositor, X a running X server\n";
    std::fputs(line.c_str(), stderr);
    // Returning from a fatal message would let Qt abort; nothing is set up
    // yet that exit() could tidy.
    std::_Exit(1);
}

// Qt's messages while the application starts, held back: when no window
// system is found they would only repeat, in Qt's terms, the one line above.
// Qt's message handlers take no context, hence one store for the program.
class HeldMessages {
public:
    static void hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtFatalMsg) {
            giveUpForWantOfAWindowSystem();
        }
        const std::lock_guard lock(mutex_);
        const char* category = context.category != nullptr ? context.category : "default";
        messages_.push_back({type, category, text});
    }

    static void passOn(QtMessageHandler handler) {
        const std::lock_guard lock(mutex_);
        for (const Message& message : messages_) {
            const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
            handler(message.type, context, message.text);
        }
        messages_.clear();
    }

private:
    struct Message {
        QtMsgType type;
        std::string category;
        QString text;
    };
    static inline std::mutex mutex_;
    static inline std::vector<Message> messages_;
};

} // namespace

std::unique_ptr<QApplication> startApplication(int& argc, char** argv) {
    const std::optional<DesktopLook> look = chooseTheDesktopLook();
    const QtMessageHandler previous = qInstallMessageHandler(&HeldMessages::hold);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    HeldMessages::passOn(previous);
    if (look) {
        applyDesktopLook(*look);
    }
    return application;
}

} // namespace toolkit
