/*
 * Keeps a publisher's preview caption in step with its camera and microphone settings, and passes
 * changes on. A mute change also updates the published stream's audio flag and asks the session to
 * tell the service. A camera change is reported to the delegate on a later turn of the main queue.
 * Session, a friend, sets m_stream, m_session and m_publisherId; this code only reads them.
 */
#include "Platform/video/Publisher.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/video/Session.h"
#include "Platform/video/Stream.h"

#include <cassert>

namespace platform::video {

std::shared_ptr<Publisher> Publisher::create(std::weak_ptr<PublisherDelegate> delegate, std::string name)
{
    // The constructor is private, so create is the way to make one. The caption is set here so the
    // preview shows "camera front" from the start, since the defaults are the front camera with
    // audio on.
    auto publisher = std::shared_ptr<Publisher>(new Publisher(std::move(delegate), std::move(name)));
    publisher->updateCaption();
    return publisher;
}

Publisher::Publisher(std::weak_ptr<PublisherDelegate> delegate, std::string name)
    : m_name(std::move(name))
    , m_delegate(std::move(delegate))
{
}

Publisher::~Publisher() = default;

void Publisher::setPublishAudio(bool publish)
{
    assert(dispatch::mainQueue().isMainThread());
    // An unchanged value returns early, so no needless publisher.update reaches the service.
    if (publish == m_publishAudio)
        return;
    m_publishAudio = publish;
    if (m_stream)
        m_stream->m_hasAudio = publish;
    updateCaption();
    // The session pointer is set only while published, so an unpublished publisher changes only
    // locally.
    if (auto session = m_session.lock())
        session->publisherChanged(*this);
}

void Publisher::setCameraPosition(CameraPosition position)
{
    assert(dispatch::mainQueue().isMainThread());
    // Unspecified, and any value outside the enum, is ignored.
    if (position != CameraPosition::Back && position != CameraPosition::Front)
        return;
    if (position == m_cameraPosition)
        return;
    m_cameraPosition = position;
    updateCaption();
    // The weak pointer lets a publisher released before the queued call runs report nothing. The
    // position is captured by value, so a later change does not alter what this call reports.
    dispatch::async([weak = weak_from_this(), position] {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto d = self->delegate())
            d->publisherDidChangeCameraPosition(*self, position);
    });
}

void Publisher::updateCaption()
{
    std::string caption = m_cameraPosition == CameraPosition::Back ? "camera back" : "camera front";
    if (!m_publishAudio)
        caption += ", muted";
    m_picture.show(std::move(caption));
}

void Publisher::setVideoRender(std::shared_ptr<VideoRender> render)
{
    assert(dispatch::mainQueue().isMainThread());
    m_picture.setRender(std::move(render));
}

}
