/*
 * Loads the ring tone from the app's resource bundle once, at construction, and sets it to loop.
 * start plays from the current position, and stop pauses and rewinds. If the tone could not be
 * loaded, the player stays null and both calls do nothing.
 */
#include "Classes/UX/Views/ZMRingPlayer.h"

#include "Classes/Models/ZMAppSettings.h"
#include "Platform/foundation/Bundle.h"
#include "Platform/foundation/Log.h"
#include "Platform/media/AudioPlayer.h"

using platform::media::AudioPlayer;

ZMRingPlayer::ZMRingPlayer()
{
    auto settings = ZMAppSettings::shared();
    // Each step gives null when the step before it gave nothing. So a missing settings object or
    // bundle ends in the not-found error below, just as a missing file does.
    auto bundle = settings ? settings->resourceBundle() : nullptr;
    auto path = bundle ? bundle->pathForResource("Dial", "mp3") : std::nullopt;
    platform::foundation::OptionalError error;
    if (path)
        m_ringPlayer = AudioPlayer::createWithContentsOfURL(AudioPlayer::fileURLWithPath(*path), error);
    else
        error = platform::foundation::Error { platform::media::OSStatusErrorDomain, platform::media::AudioFileNotFoundError,
            platform::foundation::Json { { platform::foundation::LocalizedDescriptionKey, "The resource Dial.mp3 is not in the kit's resource bundle." } } };
    // Reached both when the path is missing and when the player could not be created. The error is
    // logged once and the player stays null.
    if (!m_ringPlayer) {
        platform::foundation::log(error ? error->localizedDescription() : "The ring tone could not be loaded.");
        return;
    }
    m_ringPlayer->setNumberOfLoops(repeatCount);
}

void ZMRingPlayer::start()
{
    if (m_ringPlayer)
        m_ringPlayer->play();
}

void ZMRingPlayer::stop()
{
    if (!m_ringPlayer)
        return;
    m_ringPlayer->pause();
    m_ringPlayer->setCurrentTime(0);
}
