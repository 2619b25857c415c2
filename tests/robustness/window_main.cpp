#include "isolation.h"

#include <QApplication>
#include <gtest/gtest.h>

// One QApplication for all tests of this binary, on Qt's offscreen platform.
// Given "--scenario NAME FOLDER" it runs one scenario instead, as the child
// that isolation:: starts as another user or with private mounts.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Svirac"));
    if (const auto scenario = isolation::scenarioRequested(argc, argv)) {
        return isolation::runRequestedScenario(*scenario);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
