#include "KitTest.h"

#include "Platform/device/Device.h"
#include "Platform/media/AudioPlayer.h"
#include "Platform/media/CaptureDevice.h"

#include <filesystem>
#include <fstream>

using namespace platform;
using media::AudioPlayer;

namespace {

std::filesystem::path dialTone()
{
    // The tone is read from the source tree named by ZUMI_SOURCE_DIR, not from the data directory.
    return std::filesystem::path(ZUMI_SOURCE_DIR) / "Resources" / "Dial.mp3";
}

}

class AudioPlayerTest : public testsupport::KitTest {
protected:
    // Fails the test on a null player or any reported error but still returns, so callers assert
    // on the pointer before using it.
    std::shared_ptr<AudioPlayer> load(const std::filesystem::path& path)
    {
        foundation::OptionalError error;
        auto player = AudioPlayer::createWithContentsOfURL(AudioPlayer::fileURLWithPath(path), error);
        EXPECT_TRUE(player) << (error ? error->localizedDescription() : "no error");
        EXPECT_FALSE(error);
        return player;
    }

    // Expects loading to fail and returns the reported error. When none was set it returns a
    // default Error, so the code checks fail instead of reading an empty optional.
    foundation::Error loadError(const std::string& url)
    {
        foundation::OptionalError error;
        EXPECT_FALSE(AudioPlayer::createWithContentsOfURL(url, error));
        return error.value_or(foundation::Error {});
    }
};

TEST_F(AudioPlayerTest, TheRingToneDecodesToItsFormatAndLength)
{
    auto player = load(dialTone());
    ASSERT_TRUE(player);
    EXPECT_EQ(player->sampleRate(), 22050);
    EXPECT_EQ(player->numberOfChannels(), 1);
    // Three seconds of sound; the encoder pads the last frame a little.
    EXPECT_NEAR(player->duration(), 3.0, 0.1);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->currentTime(), 0);
}

TEST_F(AudioPlayerTest, MissingAndUnplayableFilesAreLoadingErrors)
{
    auto missing = loadError(AudioPlayer::fileURLWithPath(dataDirectory() / "Nothing.mp3"));
    EXPECT_EQ(missing.domain, media::OSStatusErrorDomain);
    EXPECT_EQ(missing.code, media::AudioFileNotFoundError);

    // Empty, text-only and all-zero files exist, so each one counts as an unsupported file type
    // rather than as not found.
    for (std::string content : { std::string(), std::string("This is not a sound at all, only a few words of text.\n"), std::string(4096, '\0') }) {
        auto path = dataDirectory() / "Broken.mp3";
        std::ofstream(path, std::ios::binary) << content;
        auto error = loadError(AudioPlayer::fileURLWithPath(path));
        EXPECT_EQ(error.code, media::AudioFileUnsupportedFileTypeError) << content.size() << " bytes";
    }

    // Only local file URLs load. A network scheme, a file URL with a host and a bad percent escape
    // are all invalid URLs.
    EXPECT_EQ(loadError("https://example.com/Dial.mp3").code, media::AudioFileInvalidURLError);
    EXPECT_EQ(loadError("file://server/Dial.mp3").code, media::AudioFileInvalidURLError);
    EXPECT_EQ(loadError("file:///tmp/%zz.mp3").code, media::AudioFileInvalidURLError);
}

TEST_F(AudioPlayerTest, FileURLsCarryAwkwardPathsBothWays)
{
    auto folder = dataDirectory() / "Sounds & Tones 100%";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(dialTone(), folder / "Dial tone.mp3");
    auto url = AudioPlayer::fileURLWithPath(folder / "Dial tone.mp3");
    // Spaces, the ampersand and the percent sign are all escaped in the URL, and the same path
    // loads back.
    EXPECT_NE(url.find("Sounds%20%26%20Tones%20100%25/Dial%20tone.mp3"), std::string::npos) << url;
    EXPECT_TRUE(load(folder / "Dial tone.mp3"));
}

TEST_F(AudioPlayerTest, PlayingFollowsTheClockAndLoopsAsOftenAsAsked)
{
    auto player = load(dialTone());
    ASSERT_TRUE(player);
    double length = player->duration();
    // Two loops means two repeats after the first pass, three plays in all. playCount rises at the
    // start of each pass.
    player->setNumberOfLoops(2);
    player->play();
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(player->playCount(), 1);

    advanceSeconds(1.0);
    EXPECT_NEAR(player->currentTime(), 1.0, 1e-6);
    // Advancing by one full length lands at the same offset in the next pass.
    advanceSeconds(length);
    EXPECT_NEAR(player->currentTime(), 1.0, 1e-6) << "the second loop is at the same place";
    EXPECT_EQ(player->playCount(), 2);

    player->pause();
    advanceSeconds(100);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_NEAR(player->currentTime(), 1.0, 1e-6) << "a paused player holds its position";

    player->play();
    advanceSeconds(2 * length);
    EXPECT_FALSE(player->isPlaying()) << "three plays in all, then it stops by itself";
    // When the last pass ends the player stops and rewinds to 0.
    EXPECT_EQ(player->currentTime(), 0);
    EXPECT_EQ(player->playCount(), 3);

    player->play();
    EXPECT_EQ(player->playCount(), 4) << "a finished player starts over";
    EXPECT_TRUE(player->isPlaying());
}

TEST_F(AudioPlayerTest, RewindingWhilePausedStartsTheSoundAgain)
{
    auto player = load(dialTone());
    ASSERT_TRUE(player);
    player->setNumberOfLoops(-1);
    player->play();
    // With -1, a hundred full passes plus half a second still leaves it playing.
    advanceSeconds(100 * player->duration() + 0.5);
    EXPECT_TRUE(player->isPlaying()) << "a negative count loops on";
    player->pause();
    // A time set while paused is where the next play starts.
    player->setCurrentTime(0);
    EXPECT_EQ(player->currentTime(), 0);
    player->play();
    advanceSeconds(0.25);
    EXPECT_NEAR(player->currentTime(), 0.25, 1e-6);
}

class TorchTest : public testsupport::KitTest { };

TEST_F(TorchTest, TheTorchLightsOnlyOnALockedCameraThatHasOne)
{
    auto camera = media::CaptureDevice::defaultDeviceWithMediaType(media::MediaType::Video);
    // Without lockForConfiguration the call is ignored, and the device records no torch change.
    camera->setTorchMode(media::TorchMode::On);
    EXPECT_EQ(device::current().torchModeChanges, 0) << "not locked";

    foundation::OptionalError error;
    ASSERT_TRUE(camera->lockForConfiguration(error));
    camera->setTorchMode(media::TorchMode::On);
    camera->unlockForConfiguration();
    EXPECT_EQ(camera->torchMode(), media::TorchMode::On);
    EXPECT_TRUE(device::current().torchOn);

    device::configure([](auto& c) { c.torchAvailable = false; });
    // hasTorch and isTorchAvailable read separate device settings, so one can be true while the
    // other is false.
    EXPECT_TRUE(camera->hasTorch());
    EXPECT_FALSE(camera->isTorchAvailable());

    device::configure([](auto& c) { c.cameraLockFails = true; });
    EXPECT_FALSE(camera->lockForConfiguration(error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, media::CaptureDeviceErrorDomain);

    device::configure([](auto& c) { c.hasTorch = false; });
    EXPECT_FALSE(camera->hasTorch());
    EXPECT_FALSE(media::CaptureDevice::defaultDeviceWithMediaType(media::MediaType::Audio)->hasTorch());
}
