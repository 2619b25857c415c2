/*
 * Turns folder paths and entry names into the forms that reading and showing them need. Paths are
 * worked on as text: a relative one is joined to the current folder and cleaned, and an absolute
 * one can be split into its chain of parents. Only finding the current folder asks the system.
 * Names are sorted through NaturalOrder, and for display a copy is changed one character at a
 * time.
 */
#include "window/toolkit/disk/folder.h"

#include "filenames/filenames.h"
#include "window/toolkit/disk/naturalorder.h"

#include <QDir>
#include <array>
#include <cerrno>
#include <climits>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace toolkit {

namespace {

bool isBidirectionalControlOrInvisibleMark(char16_t c) {
    // The zero-width non-joiner and joiner (U+200C, U+200D) pass, since some scripts and emoji
    // sequences need them.
    return c == 0x061C || (c >= 0x200B && c <= 0x200F && c != 0x200C && c != 0x200D) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
}

bool isLoneSurrogate(const QString& text, qsizetype at) {
    const QChar c = text.at(at);
    if (c.isHighSurrogate()) {
        return at + 1 >= text.size() || !text.at(at + 1).isLowSurrogate();
    }
    return c.isLowSurrogate() && (at == 0 || !text.at(at - 1).isHighSurrogate());
}

} // namespace

QString cannotOpen(const QString& folder, int errorNumber) {
    const QString reason = QString::fromStdString(std::generic_category().message(errorNumber));
    return QStringLiteral("Cannot open the folder %1: %2").arg(folder, reason);
}

QString currentFolder() {
    // glibc's getcwd finds a path of any length that fits the buffer, also
    // one longer than the kernel's own call can give.
    for (std::size_t size = PATH_MAX; size <= std::size_t{1} << 20; size *= 2) {
        std::vector<char> path(size);
        if (getcwd(path.data(), path.size()) != nullptr) {
            return filenames::decodeFileName(QByteArray(path.data()));
        }
        // Only ERANGE means the buffer was too small, so the size doubles, up to 1 MiB; any other
        // error, such as ENOENT for a removed folder, goes on to the link below.
        if (errno != ERANGE) {
            break;
        }
    }
    // A removed folder the kernel still names, with " (deleted)" after it.
    std::array<char, PATH_MAX> link{};
    const ssize_t length = readlink("/proc/self/cwd", link.data(), link.size());
    // readlink cuts a long target short without an error, so a full buffer may hold only part of
    // the path and is not used.
    if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) {
        return QDir::rootPath();
    }
    QByteArray target(link.data(), length);
    const QByteArray removed(" (deleted)");
    if (target.endsWith(removed)) {
        target.chop(removed.size());
    }
    return target.startsWith('/') ? filenames::decodeFileName(target) : QDir::rootPath();
}

QString absoluteFolderPath(const QString& folder) {
    if (folder.startsWith(u'/')) {
        return QDir::cleanPath(folder);
    }
    return QDir::cleanPath(currentFolder() + u'/' + folder);
}

QStringList folderAndParents(const QString& folder) {
    QStringList chain{QDir::cleanPath(folder)};
    while (chain.last() != QDir::rootPath() && chain.last().startsWith(u'/')) {
        const qsizetype slash = chain.last().lastIndexOf(u'/');
        // /a/b gives /a/b, /a and /; a slash at 0 would leave an empty string, so the root takes
        // its place.
        chain.append(slash == 0 ? QDir::rootPath() : chain.last().left(slash));
    }
    return chain;
}

QString unusablePath(const QString& folder) {
    // Counted in encoded bytes, not characters; PATH_MAX includes the terminating null, so a path
    // of exactly that size is already too long.
    if (filenames::encodeFileName(folder).size() >= PATH_MAX) {
        return cannotOpen(folder, ENAMETOOLONG);
    }
    return {};
}

void sortNaturally(QStringList& names) {
    NaturalOrder order;
    order.add(std::move(names));
    names = order.names().toList();
}

QString shownName(const QString& name) {
    QString shown = name;
    for (qsizetype at = 0; at < shown.size(); ++at) {
        const QChar c = shown.at(at);
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph ||
            isBidirectionalControlOrInvisibleMark(c.unicode())) {
            shown[at] = u'?';
        } else if (isLoneSurrogate(shown, at)) {
            shown[at] = QChar::ReplacementCharacter;
        }
    }
    return shown;
}

bool isHiddenName(const QString& name) {
    return name.startsWith(u'.');
}

} // namespace toolkit
