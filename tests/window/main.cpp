#include "isolation.h"

#include <QApplication>
#include <gtest/gtest.h>

// One QApplication for all tests of this binary, on Qt's offscreen platform so
// that no display is needed.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Svirac under test"));
    if (const auto scenario = isolation::scenarioRequested(argc, argv)) {
        return isolation::runRequestedScenario(*scenario);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
