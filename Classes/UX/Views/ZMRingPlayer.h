#pragma once

#include <memory>

namespace platform::media {
class AudioPlayer;
}

// The ring tone while a doctor is being found: the resource "Dial" "mp3" of the kit's resource
// bundle, looped. Without the sound (missing or unreadable, logged once) it does nothing.
class ZMRingPlayer {
public:
    // After the first play the tone starts again this many times: long, but not endless.
    static constexpr long repeatCount = 10000;

    ZMRingPlayer();

    // Plays from the current position.
    void start();
    // Pauses and rewinds, so the next start begins the tone anew.
    void stop();

    // The audio player; null when the sound could not be loaded.
    const std::shared_ptr<platform::media::AudioPlayer>& ringPlayer() const { return m_ringPlayer; }

private:
    std::shared_ptr<platform::media::AudioPlayer> m_ringPlayer;
};
