/*
 * Implements a silent audio player. Creation turns a file URL into a path, checks that the file
 * exists, and reads its rate, channel count and length with libmpg123; each failure becomes an
 * error in the OSStatus domain. Playback runs no timer. It stores the completed loops, a position
 * and an anchor time on the main queue's clock, and progress() works out from these where the
 * sound is now. Every call that changes state first settles that computed progress into the stored
 * fields, so the change starts from the true present.
 */
#include "Platform/media/AudioPlayer.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/Hex.h"

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <system_error>

namespace platform::media {

namespace {

foundation::Error audioError(long code, const std::string& description)
{
    return foundation::Error { OSStatusErrorDomain, code, foundation::Json { { foundation::LocalizedDescriptionKey, description } } };
}

// The path of a "file://" URL (an empty host or "localhost"), percent-decoded; nothing for any
// other URL or a broken escape.
std::optional<std::filesystem::path> pathOfFileURL(const std::string& url)
{
    constexpr std::string_view scheme = "file://";
    if (url.size() < scheme.size() || !std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
        return std::nullopt;
    std::string rest = url.substr(scheme.size());
    // Removing the nine characters of "localhost" keeps the slash that starts the path, so
    // "localhost/tmp/a.mp3" becomes "/tmp/a.mp3".
    if (rest.starts_with("localhost/"))
        rest.erase(0, 9);
    if (!rest.starts_with('/'))
        return std::nullopt;
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '?' || c == '#')
            break;
        if (c != '%') {
            path += c;
            continue;
        }
        // Each escape needs two hex digits after the percent sign. "%20" becomes a space, while
        // "%zz", or a "%2" at the end, fails the whole URL.
        int high = i + 1 < rest.size() ? foundation::hexValue(rest[i + 1]) : -1;
        int low = i + 2 < rest.size() ? foundation::hexValue(rest[i + 2]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        char decoded = static_cast<char>(high * 16 + low);
        // A decoded NUL is refused, because the path later goes to C calls through c_str(), which
        // would end it there.
        if (decoded == '\0')
            return std::nullopt;
        path += decoded;
        i += 2;
    }
    return std::filesystem::path(path);
}

// Initialises libmpg123 once per process, on whichever thread asks first. A failed initialisation
// is remembered, and every later call reports it without trying again.
bool initialiseLibrary()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = mpg123_init() == MPG123_OK; });
    return ready;
}

// What the headers of an MPEG audio file say.
struct SoundFormat {
    long rate { 0 };
    int channels { 0 };
    double duration { 0 };
};

std::optional<SoundFormat> readFormat(const std::filesystem::path& path, std::string& problem)
{
    if (!initialiseLibrary()) {
        problem = "the MPEG decoder could not be initialised";
        return std::nullopt;
    }
    int status = MPG123_OK;
    std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)> handle(mpg123_new(nullptr, &status), &mpg123_delete);
    if (!handle) {
        problem = mpg123_plain_strerror(status);
        return std::nullopt;
    }
    // Quiet mode keeps the decoder from printing its own messages; failures are reported through
    // problem instead.
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    if (mpg123_open(handle.get(), path.c_str()) != MPG123_OK) {
        problem = mpg123_strerror(handle.get());
        return std::nullopt;
    }
    SoundFormat format;
    int encoding = 0;
    long rate = 0;
    int channels = 0;
    // Scanning the file before mpg123_length lets the length come from the whole file rather than
    // its start.
    bool ok = mpg123_getformat(handle.get(), &rate, &channels, &encoding) == MPG123_OK && mpg123_scan(handle.get()) == MPG123_OK;
    off_t samples = ok ? mpg123_length(handle.get()) : off_t(-1);
    if (!ok || samples <= 0 || rate <= 0 || channels <= 0)
        problem = ok ? "the file holds no MPEG audio" : mpg123_strerror(handle.get());
    // The file is closed before either outcome returns. A non-empty problem is what marks failure,
    // so the caller passes it in empty.
    mpg123_close(handle.get());
    if (!problem.empty())
        return std::nullopt;
    format.rate = rate;
    format.channels = channels;
    // For example, 441000 samples at 44100 Hz give a duration of 10 seconds.
    format.duration = static_cast<double>(samples) / static_cast<double>(rate);
    return format;
}

dispatch::TimePoint clockNow()
{
    return dispatch::mainQueue().clock().now();
}

}

std::shared_ptr<AudioPlayer> AudioPlayer::createWithContentsOfURL(const std::string& fileURL, foundation::OptionalError& error)
{
    error.reset();
    auto path = pathOfFileURL(fileURL);
    if (!path) {
        error = audioError(AudioFileInvalidURLError, "The URL is not a file URL: " + fileURL);
        return nullptr;
    }
    std::error_code code;
    // A failed check fills code instead of throwing. A directory, a missing file and an unreadable
    // path all count as not found.
    if (!std::filesystem::is_regular_file(*path, code)) {
        error = audioError(AudioFileNotFoundError, "The file does not exist: " + path->string());
        return nullptr;
    }
    std::string problem;
    auto format = readFormat(*path, problem);
    if (!format) {
        error = audioError(AudioFileUnsupportedFileTypeError, "The file is not a playable sound (" + problem + "): " + path->string());
        return nullptr;
    }
    return std::make_shared<AudioPlayer>(fileURL, format->rate, format->channels, format->duration);
}

std::string AudioPlayer::fileURLWithPath(const std::filesystem::path& path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : std::filesystem::absolute(path).string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 0xF];
        }
    }
    return url;
}

AudioPlayer::AudioPlayer(std::string url, long sampleRate, int channels, double duration)
    : m_url(std::move(url))
    , m_sampleRate(sampleRate)
    , m_channels(channels)
    , m_duration(duration)
{
}

AudioPlayer::Progress AudioPlayer::progress() const
{
    Progress progress { m_completedLoops, m_position, false };
    if (m_playing)
        progress.position += std::chrono::duration<double>(clockNow() - m_anchor).count();
    // Whole loops are moved out of the position. With a 10-second sound, a position of 3 and 25
    // seconds played, the 28 seconds become 2 completed loops and a position of 8.
    if (m_duration > 0 && progress.position >= m_duration) {
        double loops = std::floor(progress.position / m_duration);
        progress.completedLoops += static_cast<long>(loops);
        progress.position = std::max(0.0, progress.position - loops * m_duration);
    }
    // With numberOfLoops 1 the sound plays twice. 2 completed loops exceed that, so the run is
    // finished, counted as 2 loops, and back at 0. A negative count never finishes.
    if (m_numberOfLoops >= 0 && progress.completedLoops > m_numberOfLoops) {
        progress.completedLoops = m_numberOfLoops + 1;
        progress.position = 0;
        progress.finished = true;
    }
    return progress;
}

void AudioPlayer::settle()
{
    auto now = progress();
    m_completedLoops = now.completedLoops;
    m_position = now.position;
    m_anchor = clockNow();
    if (now.finished)
        m_playing = false;
}

void AudioPlayer::restartIfFinished()
{
    if (!progress().finished)
        return;
    // The plays of the finished run are added to those of earlier runs before its counters are
    // reset, so playCount keeps growing across runs.
    m_earlierPlays = playCount();
    m_completedLoops = 0;
    m_position = 0;
    m_started = false;
}

bool AudioPlayer::play()
{
    settle();
    restartIfFinished();
    m_started = true;
    m_playing = true;
    // The anchor is reset after settling, so time spent paused never counts.
    m_anchor = clockNow();
    return true;
}

void AudioPlayer::pause()
{
    settle();
    m_playing = false;
}

void AudioPlayer::stop()
{
    pause();
}

bool AudioPlayer::isPlaying() const
{
    // The stored flag alone is not enough, because a run can end on the clock before anything
    // settles it.
    return m_playing && !progress().finished;
}

double AudioPlayer::currentTime() const
{
    return progress().position;
}

void AudioPlayer::setCurrentTime(double seconds)
{
    settle();
    restartIfFinished();
    // -5 becomes 0. A value past the end becomes the duration, which progress() then rolls into
    // the next loop at position 0.
    m_position = std::clamp(seconds, 0.0, m_duration);
    m_anchor = clockNow();
}

long AudioPlayer::playCount() const
{
    if (!m_started)
        return m_earlierPlays;
    auto now = progress();
    // The loop still playing counts as a play. A finished run has already been capped at
    // numberOfLoops + 1 completed loops.
    long plays = now.finished ? now.completedLoops : now.completedLoops + 1;
    return m_earlierPlays + plays;
}

}
