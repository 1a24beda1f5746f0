// The audio player's reading of a sound file's headers: the input is the file. A player made of
// it is played on the manual clock across its end.

#include "FuzzSupport.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/media/AudioPlayer.h"

#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::setUpOnce();
    auto path = fuzzsupport::emptyScratchFolder() / "Dial.mp3";
    {
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    platform::foundation::OptionalError error;
    auto player = platform::media::AudioPlayer::createWithContentsOfURL(platform::media::AudioPlayer::fileURLWithPath(path), error);
    if (!player) {
        if (error)
            (void)error->localizedDescription();
        return 0;
    }
    player->setNumberOfLoops(2);
    player->play();
    player->setCurrentTime(player->duration() / 2);
    platform::dispatch::mainQueue().runPending();
    (void)player->currentTime();
    (void)player->playCount();
    player->stop();
    return 0;
}
