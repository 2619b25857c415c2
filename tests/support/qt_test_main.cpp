// main() of every test program of widgets: one QApplication for all its tests,
// on Qt's offscreen platform so that no display is needed. Given
// "--scenario NAME FOLDER" it runs that one scenario instead, as the child
// that isolation:: starts as another user or with private mounts.
#include "tests/support/isolation.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // The title of the message boxes, as the player sets it.
    QApplication::setApplicationName(QStringLiteral("Svirac"));
    if (const auto scenario = isolation::scenarioRequested(argc, argv)) {
        return isolation::runRequestedScenario(*scenario);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
