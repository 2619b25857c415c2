/*
 * Runs a named scenario in this process or in a child running the test program, and hands back the
 * JSON object it observed. Registrations fill a map; the observe functions then build a command
 * from a wrapper, the program and the scenario's arguments. In the child, scenarioRequested
 * recognizes those arguments and runRequestedScenario looks the name up in the child's own map.
 * Standard output carries the result, so a scenario must print nothing else there.
 */
#include "tests/support/isolation.h"

#include "tests/support/processes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

namespace isolation {

namespace {

const char* const scenarioFlag = "--scenario";

// Built on first use, because registrations at namespace scope in other source files may run
// before this file's own globals are initialized.
std::map<QString, Scenario>& registeredScenarios() {
    static std::map<QString, Scenario> scenarios;
    return scenarios;
}

// The child gets a runtime folder of its own, as a desktop session gives one:
// the test's own is closed to another user.
QJsonObject observeInChild(const QStringList& wrapper, const QString& program,
                           const QString& scenario, const QString& folder,
                           const QString& runtimeFolder) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess child;
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(folder);
    // This gives the child an argc of 4, as scenarioRequested demands: program, flag, scenario,
    // folder. The wrapper's own words are consumed before the program starts.
    child.start(wrapper.first(),
                wrapper.mid(1) +
                    QStringList{program, QString::fromLatin1(scenarioFlag), scenario, folder});
    // Also false when the wrapper could not be started. The second wait collects the killed child
    // before the QProcess is destroyed.
    if (!child.waitForFinished(60000)) {
        ADD_FAILURE() << "the child did not finish: " << child.errorString().toStdString();
        child.kill();
        child.waitForFinished();
        return {};
    }
    const QByteArray output = child.readAllStandardOutput();
    const std::string errors = child.readAllStandardError().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << errors;
    EXPECT_EQ(child.exitCode(), 0) << wrapper.join(u' ').toStdString() << ": " << errors;
    const QJsonDocument document = QJsonDocument::fromJson(output);
    EXPECT_TRUE(document.isObject()) << output.toStdString() << errors;
    return document.object();
}

QStringList toStrings(const std::vector<std::string>& words) {
    QStringList strings;
    for (const std::string& word : words) {
        strings.append(QString::fromStdString(word));
    }
    return strings;
}

// An ordinary user may not mount, so that case adds a user namespace in which the user is mapped
// to root. Private propagation keeps the scenario's mounts from reaching the namespace the tests
// run in.
QStringList privateMountsWrapper() {
    QStringList wrapper{QStringLiteral("unshare")};
    if (geteuid() != 0) {
        wrapper << QStringLiteral("--user") << QStringLiteral("--map-root-user");
    }
    wrapper << QStringLiteral("--mount") << QStringLiteral("--propagation")
            << QStringLiteral("private");
    return wrapper;
}

const QFileDevice::Permissions openToAll =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

} // namespace

ScenarioRegistration::ScenarioRegistration(const QString& name, Scenario scenario) {
    registeredScenarios().insert_or_assign(name, std::move(scenario));
}

QJsonObject runScenario(const QString& scenario, const QString& folder) {
    const auto found = registeredScenarios().find(scenario);
    return found == registeredScenarios().end() ? QJsonObject() : found->second(folder);
}

std::optional<Request> scenarioRequested(int argc, char** argv) {
    if (argc != 4 || qstrcmp(argv[1], scenarioFlag) != 0) {
        return std::nullopt;
    }
    return Request{QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])};
}

int runRequestedScenario(const Request& request) {
    const QJsonObject observed = runScenario(request.scenario, request.folder);
    // An empty object is what runScenario gives for an unknown name, so a scenario must report at
    // least one key. Exit code 2 then fails the check in observeInChild.
    if (observed.isEmpty()) {
        std::fprintf(stderr, "unknown scenario %s\n", qPrintable(request.scenario));
        return 2;
    }
    const QByteArray json = QJsonDocument(observed).toJson(QJsonDocument::Compact);
    std::fwrite(json.constData(), 1, static_cast<std::size_t>(json.size()), stdout);
    return 0;
}

QJsonObject observeAsOtherUser(const QString& scenario, const QString& folder) {
    if (geteuid() != 0) {
        return runScenario(scenario, folder);
    }
    // The build folder may be closed to other users; a copy of this program in
    // a folder open to all is not.
    QTemporaryDir programFolder(QDir::tempPath() + QStringLiteral("/svirac-program-XXXXXX"));
    const QString program =
        programFolder.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    QTemporaryDir runtime(QDir::tempPath() + QStringLiteral("/svirac-runtime-XXXXXX"));
    // The steps run in this order and stop at the first failure: the copy needs its folder, and
    // its permissions can be set only once it exists. The runtime folder is handed over by chown,
    // since QTemporaryDir makes it for its owner alone.
    if (!programFolder.isValid() || !QFile::setPermissions(programFolder.path(), openToAll) ||
        !QFile::copy(QCoreApplication::applicationFilePath(), program) ||
        !QFile::setPermissions(program, openToAll) || !runtime.isValid() ||
        chown(QFile::encodeName(runtime.path()).constData(), audiotest::otherUserId,
              audiotest::otherUserId) != 0) {
        ADD_FAILURE() << "cannot prepare the test program for another user";
        return {};
    }
    return observeInChild(toStrings(audiotest::asOtherUser()), program, scenario, folder,
                          runtime.path());
}

std::optional<std::string> privateMountsUnavailable() {
    const QStringList wrapper = privateMountsWrapper();
    QProcess trial;
    trial.start(wrapper.first(), wrapper.mid(1) << QStringLiteral("true"));
    // A missing unshare, a refused namespace and a timeout all end up below, as the command true
    // runs under the very wrapper the scenarios get.
    if (trial.waitForFinished() && trial.exitStatus() == QProcess::NormalExit &&
        trial.exitCode() == 0) {
        return std::nullopt;
    }
    QString reason = QString::fromLocal8Bit(trial.readAllStandardError()).trimmed();
    if (reason.isEmpty()) {
        reason = trial.errorString();
    }
    return QStringLiteral("needs a private mount namespace, which \"%1\" could not make here: %2")
        .arg(wrapper.join(u' '), reason.section(u'\n', 0, 0))
        .toStdString();
}

// Outside the namespace the child is still this user, so the program can run from where it is and
// the runtime folder needs no change of owner.
QJsonObject observeWithPrivateMounts(const QString& scenario, const QString& folder) {
    const QTemporaryDir runtime(QDir::tempPath() + QStringLiteral("/svirac-runtime-XXXXXX"));
    return observeInChild(privateMountsWrapper(), QCoreApplication::applicationFilePath(), scenario,
                          folder, runtime.path());
}

// Mode 0 for everyone. The destructor sets owner access (0700) whatever the mode was before.
LockedFolder::LockedFolder(QString path) : path_(std::move(path)) {
    EXPECT_TRUE(QFile::setPermissions(path_, QFileDevice::Permissions()));
}

LockedFolder::~LockedFolder() {
    QFile::setPermissions(path_,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace isolation
