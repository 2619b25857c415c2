#include "tests/support/isolation.h"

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

std::map<QString, Scenario>& registeredScenarios() {
    static std::map<QString, Scenario> scenarios;
    return scenarios;
}

QJsonObject observeInChild(const QStringList& wrapper, const QString& program,
                           const QString& scenario, const QString& folder) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Root's runtime folder, which another user may not use.
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess child;
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(folder);
    child.start(wrapper.first(),
                wrapper.mid(1) +
                    QStringList{program, QString::fromLatin1(scenarioFlag), scenario, folder});
    if (!child.waitForFinished(60000)) {
        ADD_FAILURE() << "the child did not finish: " << child.errorString().toStdString();
        child.kill();
        child.waitForFinished();
        return {};
    }
    const QByteArray output = child.readAllStandardOutput();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    const QJsonDocument document = QJsonDocument::fromJson(output);
    EXPECT_TRUE(document.isObject()) << output.toStdString();
    return document.object();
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
    if (!programFolder.isValid() || !QFile::setPermissions(programFolder.path(), openToAll) ||
        !QFile::copy(QCoreApplication::applicationFilePath(), program) ||
        !QFile::setPermissions(program, openToAll)) {
        ADD_FAILURE() << "cannot copy the test program for another user";
        return {};
    }
    return observeInChild({QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                           QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")},
                          program, scenario, folder);
}

std::optional<QJsonObject> observeWithPrivateMounts(const QString& scenario,
                                                    const QString& folder) {
    const QStringList unshare = {QStringLiteral("unshare"), QStringLiteral("--mount"),
                                 QStringLiteral("--propagation"), QStringLiteral("private")};
    if (geteuid() != 0 ||
        QProcess::execute(unshare.first(), unshare.mid(1) + QStringList{"true"}) != 0) {
        return std::nullopt;
    }
    return observeInChild(unshare, QCoreApplication::applicationFilePath(), scenario, folder);
}

LockedFolder::LockedFolder(QString path) : path_(std::move(path)) {
    EXPECT_TRUE(QFile::setPermissions(path_, QFileDevice::Permissions()));
}

LockedFolder::~LockedFolder() {
    QFile::setPermissions(path_,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace isolation
