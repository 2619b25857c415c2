// The floor for any Qt Widgets program: the least a window with one button
// costs in start time and memory.
#include <QApplication>
#include <QPushButton>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QPushButton button(QStringLiteral("Play"));
    button.show();
    return QApplication::exec();
}
