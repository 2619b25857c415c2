#pragma once

#include <QByteArray>
#include <QString>

namespace filenames {

// A Linux file name is bytes, usually but not always UTF-8. Qt's own
// conversion turns every byte that is not UTF-8 into U+FFFD, so the name
// converted back opens another file, or none. These two keep each such byte
// as the lone surrogate U+DC80..U+DCFF, which no valid UTF-8 decodes to, and
// so give back exactly the bytes on disk.
QString decodeFileName(const QByteArray& bytes);
QByteArray encodeFileName(const QString& name);

} // namespace filenames
