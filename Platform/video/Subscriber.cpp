#include "Platform/video/Subscriber.h"

#include "Platform/video/Stream.h"
#include "Platform/video/VideoView.h"

namespace platform::video {

std::shared_ptr<Subscriber> Subscriber::create(std::shared_ptr<Stream> stream, std::weak_ptr<SubscriberDelegate> delegate)
{
    auto subscriber = std::shared_ptr<Subscriber>(new Subscriber(std::move(stream), std::move(delegate)));
    subscriber->updateCaption();
    return subscriber;
}

Subscriber::Subscriber(std::shared_ptr<Stream> stream, std::weak_ptr<SubscriberDelegate> delegate)
    : m_stream(std::move(stream))
    , m_delegate(std::move(delegate))
    , m_view(ui::View::construct<VideoView>())
{
}

Subscriber::~Subscriber() = default;

void Subscriber::updateCaption()
{
    if (!m_stream) {
        m_view->setCaption({});
        return;
    }
    std::string caption = "video \"" + m_stream->name() + "\"";
    if (!m_stream->hasVideo())
        caption += ", off";
    m_view->setCaption(std::move(caption));
}

}
