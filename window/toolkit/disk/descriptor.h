#pragma once

#include <dirent.h>
#include <memory>
#include <unistd.h>
#include <utility>

namespace toolkit {

// An open file descriptor, closed when this goes away; -1 holds none.
class Descriptor {
public:
    explicit Descriptor(int descriptor = -1) : descriptor_(descriptor) {}
    ~Descriptor() {
        if (descriptor_ >= 0) {
            close(descriptor_);
        }
    }
    Descriptor(Descriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(descriptor_, other.descriptor_);
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return descriptor_; }
    // Gives the descriptor up to a new owner.
    int release() { return std::exchange(descriptor_, -1); }
    bool isOpen() const { return descriptor_ >= 0; }

private:
    int descriptor_;
};

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// An open folder stream (opendir), closed when this goes away.
using DirHandle = std::unique_ptr<DIR, DirCloser>;

} // namespace toolkit
