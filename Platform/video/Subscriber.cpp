/*
 * Builds a subscriber through its factory so that the caption is set before anyone holds it, and
 * turns the stream's name and video flag into the caption that its picture hands to the renderer.
 */
#include "Platform/video/Subscriber.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/video/Stream.h"

#include <cassert>

namespace platform::video {

std::shared_ptr<Subscriber> Subscriber::create(std::shared_ptr<Stream> stream, std::weak_ptr<SubscriberDelegate> delegate)
{
    auto subscriber = std::shared_ptr<Subscriber>(new Subscriber(std::move(stream), std::move(delegate)));
    // The caption starts empty, so it is filled from the stream here; a renderer set later
    // receives it at once through setRender.
    subscriber->updateCaption();
    return subscriber;
}

Subscriber::Subscriber(std::shared_ptr<Stream> stream, std::weak_ptr<SubscriberDelegate> delegate)
    : m_stream(std::move(stream))
    , m_delegate(std::move(delegate))
{
}

Subscriber::~Subscriber() = default;

void Subscriber::updateCaption()
{
    // A stream named drCamera without video gives "video \"drCamera\", off"; without a stream the
    // caption stays empty.
    std::string caption;
    if (m_stream) {
        caption = "video \"" + m_stream->name() + "\"";
        if (!m_stream->hasVideo())
            caption += ", off";
    }
    m_picture.show(std::move(caption));
}

void Subscriber::setVideoRender(std::shared_ptr<VideoRender> render)
{
    assert(dispatch::mainQueue().isMainThread());
    m_picture.setRender(std::move(render));
}

}
