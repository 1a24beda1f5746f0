#pragma once

#include "Platform/dispatch/Clock.h"
#include "Platform/foundation/Error.h"

#include <filesystem>
#include <memory>
#include <string>

namespace platform::media {

// The error domain of the audio player, with the codes of the platform's audio file services.
inline constexpr const char* OSStatusErrorDomain = "NSOSStatusErrorDomain";
inline constexpr long AudioFileNotFoundError = -43;
inline constexpr long AudioFileUnsupportedFileTypeError = 1954115647; // 'typ?'
inline constexpr long AudioFileInvalidURLError = 1685348671;          // 'dta?' (the file's data is unreadable)

// An audio player over a sound file. Creation reads the file's headers with libmpg123 (format,
// channels and exact length); playing follows the main queue's clock: the position advances
// with the clock while the player plays, and at the end of the sound it starts again as long as
// loops remain. Nothing is heard. Main thread only.
class AudioPlayer {
public:
    // A player for the file that a "file://" URL names, or nothing with the error: a URL of
    // another kind, a missing file, or a file that holds no MPEG audio.
    static std::shared_ptr<AudioPlayer> createWithContentsOfURL(const std::string& fileURL, foundation::OptionalError& error);
    // "file://" and the path, percent-encoded where a URL needs it.
    static std::string fileURLWithPath(const std::filesystem::path& path);

    const std::string& url() const { return m_url; }
    long sampleRate() const { return m_sampleRate; }
    int numberOfChannels() const { return m_channels; }
    // The length of the sound in seconds.
    double duration() const { return m_duration; }

    // How often the sound starts again after its first play: 0 plays it once; a negative count
    // loops until the player is paused or stopped.
    long numberOfLoops() const { return m_numberOfLoops; }
    void setNumberOfLoops(long loops) { m_numberOfLoops = loops; }

    // Starts or resumes from the current position; a player that has played all its loops
    // starts from the beginning.
    bool play();
    // Holds the position.
    void pause();
    // Stops playing; the position stays, as on the platform.
    void stop();
    bool isPlaying() const;

    // The position inside the sound, in seconds; 0 once all loops have been played.
    double currentTime() const;
    // Moves inside the current loop (clamped to the sound).
    void setCurrentTime(double seconds);
    // How many times the sound has started since the player was made (the first play counts).
    long playCount() const;

    AudioPlayer(std::string url, long sampleRate, int channels, double duration);

private:
    // Where the sound is as the clock says now: loops completed in the current run and the
    // position inside the loop that plays.
    struct Progress {
        long completedLoops { 0 };
        double position { 0 };
        bool finished { false };
    };
    Progress progress() const;
    // Writes the clock's progress into the stored state and moves the anchor to now.
    void settle();
    // A new run from the beginning, after a finished one.
    void restartIfFinished();

    std::string m_url;
    long m_sampleRate { 0 };
    int m_channels { 0 };
    double m_duration { 0 };
    long m_numberOfLoops { 0 };

    bool m_playing { false };
    bool m_started { false };
    long m_completedLoops { 0 };
    double m_position { 0 };
    dispatch::TimePoint m_anchor {};
    // Plays of earlier runs.
    long m_earlierPlays { 0 };
};

}
