#include "filenames/filenames.h"

#include <QStringDecoder>
#include <algorithm>

namespace filenames {

namespace {

constexpr char16_t escapeBase = 0xDC00;
constexpr char16_t firstEscape = 0xDC80;
constexpr char16_t lastEscape = 0xDCFF;

bool isContinuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return byte >= low && byte <= high;
}

// Length of the well-formed UTF-8 sequence at the start of bytes, or 0. The
// second byte's range excludes overlong forms, surrogates and code points
// past U+10FFFF.
qsizetype sequenceLength(const unsigned char* bytes, qsizetype available) {
    const unsigned char lead = bytes[0];
    qsizetype length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (available < length || !isContinuation(bytes[1], low, high)) {
        return 0;
    }
    for (qsizetype i = 2; i < length; ++i) {
        if (!isContinuation(bytes[i])) {
            return 0;
        }
    }
    return length;
}

// Qt's own UTF-8 decoding (QString::fromUtf8, QFile::decodeName) takes a
// byte-order mark at the start of the text for a mark about the text and
// drops it; in a file name it is part of the name.
QString fromUtf8KeepingMarks(const char* bytes, qsizetype size) {
    const QByteArrayView text(bytes, size);
    if (!text.startsWith("\xEF\xBB\xBF")) {
        return QString::fromUtf8(text);
    }
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(text);
}

bool isEscape(QChar c) {
    return c.unicode() >= firstEscape && c.unicode() <= lastEscape;
}

} // namespace

QString decodeFileName(const QByteArray& bytes) {
    // Most names are UTF-8, and UTF-8 decodes to a text that encodes back to
    // the same bytes.
    if (QByteArrayView(bytes).isValidUtf8()) {
        return fromUtf8KeepingMarks(bytes.constData(), bytes.size());
    }
    QString name;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    qsizetype runStart = 0;
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = sequenceLength(data + at, bytes.size() - at);
        if (length == 0) {
            name.append(fromUtf8KeepingMarks(bytes.constData() + runStart, at - runStart));
            name.append(QChar(static_cast<char16_t>(escapeBase + data[at])));
            runStart = ++at;
        } else {
            at += length;
        }
    }
    name.append(fromUtf8KeepingMarks(bytes.constData() + runStart, bytes.size() - runStart));
    return name;
}

// A lone surrogate below the escapes, or one paired with a high surrogate,
// is not an escape: only decodeFileName makes escapes, and never pairs them.
QByteArray encodeFileName(const QString& name) {
    if (std::none_of(name.begin(), name.end(), isEscape)) {
        return name.toUtf8();
    }
    QByteArray bytes;
    qsizetype runStart = 0;
    for (qsizetype at = 0; at < name.size(); ++at) {
        const bool pairedLow = at > 0 && name.at(at - 1).isHighSurrogate();
        if (isEscape(name.at(at)) && !pairedLow) {
            bytes.append(QStringView(name).mid(runStart, at - runStart).toUtf8());
            bytes.append(static_cast<char>(name.at(at).unicode() - escapeBase));
            runStart = at + 1;
        }
    }
    bytes.append(QStringView(name).mid(runStart).toUtf8());
    return bytes;
}

} // namespace filenames
