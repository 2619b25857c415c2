#include "window/toolkit/folder.h"

#include "filenames/filenames.h"

#include <QDir>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <glib.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace toolkit {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

enum class EntryKind { folder, file, other };

EntryKind kindOf(int folderDescriptor, const dirent& entry) {
    switch (entry.d_type) {
    case DT_DIR:
        return EntryKind::folder;
    case DT_REG:
        return EntryKind::file;
    case DT_LNK:
    case DT_UNKNOWN:
        break;
    default:
        return EntryKind::other;
    }
    struct stat target {};
    if (fstatat(folderDescriptor, entry.d_name, &target, 0) != 0) {
        return EntryKind::other;
    }
    if (S_ISDIR(target.st_mode)) {
        return EntryKind::folder;
    }
    return S_ISREG(target.st_mode) ? EntryKind::file : EntryKind::other;
}

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

Result<FolderContent> failure(const QString& folder, int errorNumber) {
    const QString reason = QString::fromStdString(std::generic_category().message(errorNumber));
    return Result<FolderContent>::failure(
        QStringLiteral("Cannot open the folder %1: %2").arg(folder, reason));
}

struct GFree {
    void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFree>;

// GLib's order for file names, the one the desktop's file manager shows:
// digits by their value, letters by the user's locale. The case is folded
// first, as the C locale would otherwise put every capital first.
GText fileNameSortKey(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    const GText folded(g_utf8_casefold(utf8.constData(), utf8.size()));
    return GText(g_utf8_collate_key_for_filename(folded.get(), -1));
}

struct KeyedName {
    GText key;
    // The key's first bytes after what every key shares, as one number that
    // orders as they do: most comparisons end there, without reaching into
    // the keys themselves, which with many names are mostly out of the cache.
    std::uint64_t lead;
    QString name;
};

std::size_t sharedKeyStart(const std::vector<KeyedName>& keyed) {
    if (keyed.empty()) {
        return 0;
    }
    const std::string_view first = keyed.front().key.get();
    std::size_t shared = first.size();
    for (const KeyedName& entry : keyed) {
        const std::string_view key = entry.key.get();
        const auto [differs, unused] =
            std::mismatch(first.begin(), first.begin() + shared, key.begin(), key.end());
        shared = static_cast<std::size_t>(differs - first.begin());
    }
    return shared;
}

std::uint64_t leadingBytes(const char* text) {
    std::uint64_t lead = 0;
    int taken = 0;
    for (; taken < 8 && text[taken] != '\0'; ++taken) {
        lead = (lead << 8U) | static_cast<unsigned char>(text[taken]);
    }
    // Shorter keys end in zeros, which order before any byte of a longer one.
    return taken == 0 ? 0 : lead << (8U * static_cast<unsigned>(8 - taken));
}

} // namespace

Result<FolderContent> readFolder(const QString& folder) {
    const QByteArray encoded = filenames::encodeFileName(folder);
    const DirHandle dir(opendir(encoded.constData()));
    if (!dir) {
        return failure(folder, errno);
    }
    FolderContent content;
    const int descriptor = dirfd(dir.get());
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (entry == nullptr) {
            break;
        }
        if (isDotOrDotDot(entry->d_name)) {
            continue;
        }
        const EntryKind kind = kindOf(descriptor, *entry);
        if (kind == EntryKind::folder) {
            content.folders.append(filenames::decodeFileName(entry->d_name));
        } else if (kind == EntryKind::file) {
            content.files.append(filenames::decodeFileName(entry->d_name));
        }
    }
    if (errno != 0) {
        return failure(folder, errno);
    }
    return content;
}

QString absoluteFolderPath(const QString& folder) {
    return QDir::cleanPath(QDir::current().absoluteFilePath(folder));
}

void sortNaturally(QStringList& names) {
    std::vector<KeyedName> keyed;
    keyed.reserve(static_cast<std::size_t>(names.size()));
    for (QString& name : names) {
        keyed.push_back({fileNameSortKey(name), 0, std::move(name)});
    }
    const std::size_t shared = sharedKeyStart(keyed);
    for (KeyedName& entry : keyed) {
        entry.lead = leadingBytes(entry.key.get() + shared);
    }
    // Names equal but for case still get a fixed order.
    std::sort(keyed.begin(), keyed.end(), [](const KeyedName& a, const KeyedName& b) {
        if (a.lead != b.lead) {
            return a.lead < b.lead;
        }
        const int order = std::strcmp(a.key.get(), b.key.get());
        return order != 0 ? order < 0 : a.name < b.name;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        names[static_cast<qsizetype>(i)] = std::move(keyed[i].name);
    }
}

bool isHiddenName(const QString& name) {
    return name.startsWith(u'.');
}

} // namespace toolkit
