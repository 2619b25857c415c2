#pragma once

#include <memory>

namespace window {
class Form1;
}

namespace mpris {

class MediaObject;

// The player as the desktop's media controls and media keys see it: the
// name org.mpris.MediaPlayer2.svirac on the session bus, for as long as this
// lives. Without a session bus it offers nothing and says nothing; the
// window works as ever.
class MediaControls {
public:
    explicit MediaControls(window::Form1& form);
    ~MediaControls();
    MediaControls(const MediaControls&) = delete;
    MediaControls& operator=(const MediaControls&) = delete;

private:
    std::unique_ptr<MediaObject> object_; // none without a session bus
};

} // namespace mpris
