#include "mci/src/opened_file.h"

#include "mci/src/id3v2_tag.h"
#include "mci/src/large_metadata.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mci::detail {
namespace {

// Enough for every signature and typefinder the chain is chosen by, and one
// read even on a network file system.
constexpr std::size_t headSize = std::size_t{64} * 1024;
// Taggers have been seen to write a second tag in front of the first.
constexpr int mostTagsInFront = 4;

MCIERROR codeForOpenErrno(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return accessDenied;
    case ELOOP:
        return symlinkLoop;
    // A socket, or a device without its driver, cannot even be opened.
    case ENXIO:
    case ENODEV:
    case EISDIR:
        return notAFile;
    default:
        return fileNotFound;
    }
}

std::vector<std::uint8_t> readHead(int descriptor, std::uint64_t offset, std::size_t size) {
    std::vector<std::uint8_t> head(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count =
            pread(descriptor, head.data() + done, size - done, static_cast<off_t>(offset + done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    head.resize(done);
    return head;
}

// The words of the first tag, read from the file's first bytes as far as
// they reach.
std::vector<std::uint8_t> keptTagInFront(int descriptor, std::span<const std::uint8_t> head) {
    const std::uint64_t length = id3v2TagLength(head);
    if (length == 0) {
        return {};
    }
    return keptTag(length, [descriptor, head](std::uint64_t offset, std::size_t size) {
        if (offset + size <= head.size()) {
            const auto from = head.begin() + static_cast<std::ptrdiff_t>(offset);
            return std::vector<std::uint8_t>(from, from + static_cast<std::ptrdiff_t>(size));
        }
        return readHead(descriptor, offset, size);
    });
}

} // namespace

FileDescriptor::~FileDescriptor() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

OpenedFile::OpenedFile(FileName name, std::shared_ptr<const FileDescriptor> descriptor,
                       std::shared_ptr<const ContentView> content, std::vector<std::uint8_t> head,
                       std::vector<std::uint8_t> tagInFront)
    : name_(std::move(name)), descriptor_(std::move(descriptor)), content_(std::move(content)),
      head_(std::move(head)), tagInFront_(std::move(tagInFront)) {}

FileWindow OpenedFile::window(bool withTagInFront) const {
    FileWindow window{descriptor_->get(), content_, {}};
    if (withTagInFront) {
        window.prefix = tagInFront_;
    }
    return window;
}

FileOpening openSoundFile(const std::string& path) {
    // Non-blocking, so that a pipe put in the file's place answers at once
    // instead of waiting for a writer; no controlling terminal from a tty.
    const int raw = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (raw < 0) {
        return {codeForOpenErrno(errno), nullptr};
    }
    auto descriptor = std::make_shared<const FileDescriptor>(raw);
    struct stat info {};
    if (fstat(raw, &info) != 0) {
        return {codeForOpenErrno(errno), nullptr};
    }
    if (!S_ISREG(info.st_mode)) {
        return {notAFile, nullptr};
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size == 0) {
        return {damagedFile, nullptr};
    }
    // Reads of a regular file wait for the disk whatever this flag says; it
    // is cleared so that no file system takes it to mean otherwise.
    fcntl(raw, F_SETFL, fcntl(raw, F_GETFL) & ~O_NONBLOCK);

    std::uint64_t start = 0;
    std::vector<std::uint8_t> head = readHead(raw, start, headSize);
    std::vector<std::uint8_t> tagInFront = keptTagInFront(raw, head);
    for (int tags = 0; tags < mostTagsInFront; ++tags) {
        const std::uint64_t tag = id3v2TagLength(head);
        if (tag == 0) {
            break;
        }
        start += tag;
        // A tag claiming more than the file holds leaves no content at all.
        head = start < size ? readHead(raw, start, headSize) : std::vector<std::uint8_t>{};
        start = std::min(start, size);
    }
    auto content =
        std::make_shared<const ContentView>(start, size, largeMetadataRemoved(raw, start, size));
    return {ok, std::make_shared<const OpenedFile>(FileName(path), std::move(descriptor),
                                                   std::move(content), std::move(head),
                                                   std::move(tagInFront))};
}

} // namespace mci::detail
