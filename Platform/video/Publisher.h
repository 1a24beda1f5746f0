#pragma once

#include "Platform/video/PublisherDelegate.h"
#include "Platform/video/VideoRender.h"

#include <memory>
#include <string>

namespace platform::video {

class Session;
class Stream;

// The device's cameras, with the platform's capture-device positions.
enum class CameraPosition {
    Unspecified = 0,
    Back = 1,
    Front = 2,
};

// The participant's own camera and microphone: a preview in its renderer from creation on, and a
// stream of the session once published (Session::publish). The camera is the simulated device's
// (platform::device); it starts with the front camera. Main queue only.
class Publisher : public std::enable_shared_from_this<Publisher> {
public:
    static std::shared_ptr<Publisher> create(std::weak_ptr<PublisherDelegate> delegate, std::string name);
    ~Publisher();
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    // The stream name it publishes under ("myCamera").
    const std::string& name() const { return m_name; }
    std::shared_ptr<PublisherDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<PublisherDelegate> delegate) { m_delegate = std::move(delegate); }

    // What the camera preview shows: "camera front" or "camera back", with ", muted" while the
    // microphone is off.
    const std::string& caption() const { return m_picture.caption(); }
    // The preview's renderer (none at creation; the screens' view is videoView(publisher)). It is
    // told the caption at once and at each change.
    const std::shared_ptr<VideoRender>& videoRender() const { return m_picture.render(); }
    void setVideoRender(std::shared_ptr<VideoRender> render);

    // Whether the microphone's sound is published (true at creation). Off is mute: the stream
    // stays, the service and the other participants see it without audio.
    bool publishAudio() const { return m_publishAudio; }
    void setPublishAudio(bool publish);

    // The camera in use. Changing it to the other camera switches at once and is reported to the
    // delegate (publisherDidChangeCameraPosition) on the main queue; Unspecified, or the position
    // in use, changes nothing.
    CameraPosition cameraPosition() const { return m_cameraPosition; }
    void setCameraPosition(CameraPosition position);

    // The published stream while on the air; null before, from unpublish on (the delegate still
    // hears publisherStreamDestroyed when the service confirms), and after the stream ended.
    const std::shared_ptr<Stream>& stream() const { return m_stream; }
    // The session it is published on (from publish until unpublish, a failure or the session's end).
    std::shared_ptr<Session> session() const { return m_session.lock(); }

private:
    friend class Session;
    Publisher(std::weak_ptr<PublisherDelegate> delegate, std::string name);
    void updateCaption();

    const std::string m_name;
    std::weak_ptr<PublisherDelegate> m_delegate;
    VideoPicture m_picture;
    bool m_publishAudio { true };
    CameraPosition m_cameraPosition { CameraPosition::Front };
    std::shared_ptr<Stream> m_stream;
    std::weak_ptr<Session> m_session;
    // The id under which the session announced it to the service (empty while not published).
    std::string m_publisherId;
};

}
