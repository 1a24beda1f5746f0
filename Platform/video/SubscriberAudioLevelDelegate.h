#pragma once

namespace platform::video {

class Subscriber;

// Hears the sound level of a subscribed stream, always on the main queue.
class SubscriberAudioLevelDelegate {
public:
    virtual ~SubscriberAudioLevelDelegate() = default;

    // The level of the latest media packet, from 0 (silence) to 1.
    virtual void subscriberAudioLevelUpdated(Subscriber&, float /*level*/) { }
};

}
