#pragma once

#include "Platform/video/SubscriberAudioLevelDelegate.h"
#include "Platform/video/SubscriberDelegate.h"
#include "Platform/video/VideoRender.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::video {

class Session;
class Stream;

// Receives one stream of the session (Session::subscribe): its picture in its renderer, its sound
// level through the audio-level delegate. Main queue only.
class Subscriber : public std::enable_shared_from_this<Subscriber> {
public:
    static std::shared_ptr<Subscriber> create(std::shared_ptr<Stream> stream, std::weak_ptr<SubscriberDelegate> delegate);
    ~Subscriber();
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

    // The stream it receives.
    const std::shared_ptr<Stream>& stream() const { return m_stream; }
    std::shared_ptr<SubscriberDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<SubscriberDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<SubscriberAudioLevelDelegate> audioLevelDelegate() const { return m_audioLevelDelegate.lock(); }
    void setAudioLevelDelegate(std::weak_ptr<SubscriberAudioLevelDelegate> delegate) { m_audioLevelDelegate = std::move(delegate); }

    // What the stream's picture shows: "video \"<stream name>\"", with ", off" while the stream
    // sends no video; empty without a stream.
    const std::string& caption() const { return m_picture.caption(); }
    // The picture's renderer (none at creation; the screens' view is videoView(subscriber)). It is
    // told the caption at once and at each change.
    const std::shared_ptr<VideoRender>& videoRender() const { return m_picture.render(); }
    void setVideoRender(std::shared_ptr<VideoRender> render);
    // The session it is subscribed on (from subscribe until unsubscribe, a failure or the session's end).
    std::shared_ptr<Session> session() const { return m_session.lock(); }

    // Media packets received, and packets missing from the stream's sequence (lost on the way or
    // while the link was down).
    std::uint64_t packetsReceived() const { return m_packetsReceived; }
    std::uint64_t packetsLost() const { return m_packetsLost; }
    // The last audio level received (0 to 1).
    float audioLevel() const { return m_audioLevel; }

private:
    friend class Session;
    Subscriber(std::shared_ptr<Stream> stream, std::weak_ptr<SubscriberDelegate> delegate);
    void updateCaption();

    const std::shared_ptr<Stream> m_stream;
    std::weak_ptr<SubscriberDelegate> m_delegate;
    std::weak_ptr<SubscriberAudioLevelDelegate> m_audioLevelDelegate;
    VideoPicture m_picture;
    std::weak_ptr<Session> m_session;
    // The id under which the session announced it to the service (empty while not subscribed).
    std::string m_subscriptionId;
    bool m_connected { false };
    std::uint64_t m_packetsReceived { 0 };
    std::uint64_t m_packetsLost { 0 };
    std::optional<std::uint64_t> m_lastSequence;
    float m_audioLevel { 0 };
};

}
