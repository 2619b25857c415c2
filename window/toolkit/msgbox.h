#pragma once

#include <QString>

namespace toolkit {

enum class MsgBoxStyle {
    okOnly = 0,    // no icon, one OK button
    critical = 16, // critical icon, one OK button
};

// The object name of the box msgBox() shows. Tests find the box through
// QApplication::activeModalWidget() (from a timer, since msgBox() blocks), check
// this name, read it and close it.
inline constexpr char msgBoxObjectName[] = "svirac-msgbox";

// Shows the prompt as plain text in a modal box captioned with the application
// name (QCoreApplication::applicationName()), over the active window, and
// returns when the user has closed it.
void msgBox(const QString& prompt, MsgBoxStyle style);

} // namespace toolkit
