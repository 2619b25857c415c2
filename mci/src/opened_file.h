// A sound file opened once for the whole of an open: the name is resolved
// one time, the descriptor is checked to be a regular file, and everything
// after reads that descriptor, so a file swapped for a pipe or a device after
// the check is never read.
#pragma once

#include "mci/mci.h"
#include "mci/src/file_name.h"
#include "mci/src/file_source.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace mci::detail {

class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return descriptor_; }

private:
    int descriptor_;
};

// What the chain is chosen from, and what its source reads.
class OpenedFile {
public:
    OpenedFile(FileName name, std::shared_ptr<const FileDescriptor> descriptor,
               std::shared_ptr<const ContentView> content, std::vector<std::uint8_t> head,
               std::vector<std::uint8_t> tagInFront = {});

    const FileName& name() const { return name_; }

    // The bytes the pipeline reads: the file from where its content starts,
    // without its large metadata, after the ID3v2 tag in front of it (see
    // keptTag) when the chain reads such tags.
    FileWindow window(bool withTagInFront = false) const;
    // The first bytes of the content, at most a few tens of kilobytes.
    std::span<const std::uint8_t> head() const { return head_; }

private:
    FileName name_;
    std::shared_ptr<const FileDescriptor> descriptor_;
    std::shared_ptr<const ContentView> content_;
    std::vector<std::uint8_t> head_;
    std::vector<std::uint8_t> tagInFront_;
};

struct FileOpening {
    MCIERROR error = ok;
    std::shared_ptr<const OpenedFile> file; // set exactly when error is ok
};

// Opens the file without blocking on a pipe or a device, refuses anything
// but a regular file with content, and reads its first bytes, after any ID3v2
// tags in front, and of the first such tag what it says in words (see
// keptTag), and the headers of the structure around any large metadata.
// These are the only reads before a pipeline.
FileOpening openSoundFile(const std::string& path);

} // namespace mci::detail
