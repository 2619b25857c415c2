#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

// Some situations cannot be set up in the test process itself: root ignores
// file permissions, and a second drive needs a mount. Such a scenario runs in a
// child process of this test binary (as user 65534 through setpriv, or in a
// private mount namespace through unshare) and prints what it observed as JSON
// for the test to check. Both work for root and for an ordinary user alike.
namespace isolation {

struct Request {
    QString scenario;
    QString folder;
};

// "--scenario NAME FOLDER" on the command line.
std::optional<Request> scenarioRequested(int argc, char** argv);
// Runs the scenario in this (child) process and prints what it observed.
int runRequestedScenario(const Request& request);

// Run as user and group 65534; in-process when the tests are not run as root.
QJsonObject observeAsOtherUser(const QString& scenario, const QString& folder);
// Why this process cannot give a scenario private mounts, in one line to skip
// a test with; nothing when it can.
std::optional<std::string> privateMountsUnavailable();
// Run in a private mount namespace, where the scenario may mount: root's own,
// or for an ordinary user one inside a user namespace of its own, whose root
// it is there.
QJsonObject observeWithPrivateMounts(const QString& scenario, const QString& folder);

// Makes a folder unreadable for the user observeAsOtherUser() runs as, and
// readable again afterwards so that it can be removed.
class LockedFolder {
public:
    explicit LockedFolder(QString path);
    ~LockedFolder();
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;

private:
    QString path_;
};

// What a scenario observed in the folder it was given.
using Scenario = std::function<QJsonObject(const QString& folder)>;

// Makes a scenario known by name to the child that runs it. A test file
// registers its scenarios at namespace scope, the way GoogleTest registers its
// tests, so that the test program's one main() can run any of them.
class ScenarioRegistration {
public:
    ScenarioRegistration(const QString& name, Scenario scenario);
};

// The registered scenario of that name; an empty object for an unknown one.
QJsonObject runScenario(const QString& scenario, const QString& folder);

} // namespace isolation
