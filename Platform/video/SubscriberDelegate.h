#pragma once

#include "Platform/foundation/Error.h"

namespace platform::video {

class Subscriber;

// Why a subscriber's video stopped.
enum class VideoEventReason {
    PublisherPropertyChanged = 1, // the publisher turned its camera off
    SubscriberPropertyChanged = 2, // this side stopped taking the video
    QualityChanged = 3,           // the link cannot carry the video
};

// What a subscriber tells its delegate, always on the main queue. Every member has an empty default.
class SubscriberDelegate {
public:
    virtual ~SubscriberDelegate() = default;

    // The service has accepted the subscription; media follows.
    virtual void subscriberDidConnectToStream(Subscriber&) { }
    // The subscription failed or ended in error (SubscriberErrorDomain; SubscriberTimeout: the
    // stream's media did not arrive in time). The subscriber is no longer subscribed.
    virtual void subscriberDidFailWithError(Subscriber&, const foundation::Error&) { }
    // The stream's video stopped.
    virtual void subscriberVideoDisabled(Subscriber&, VideoEventReason) { }
    // A frame of the stream's video arrived (one per media packet).
    virtual void subscriberVideoDataReceived(Subscriber&) { }
};

}
