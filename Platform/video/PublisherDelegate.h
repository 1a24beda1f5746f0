#pragma once

#include "Platform/foundation/Error.h"

#include <memory>

namespace platform::video {

class Publisher;
class Stream;
enum class CameraPosition;

// What a publisher tells its delegate, always on the main queue. Every member has an empty default.
class PublisherDelegate {
public:
    virtual ~PublisherDelegate() = default;

    // The service has created the publisher's stream: the camera is on the air.
    virtual void publisherStreamCreated(Publisher&, const std::shared_ptr<Stream>&) { }
    // The publisher's stream has ended: unpublished, or destroyed by the service.
    virtual void publisherStreamDestroyed(Publisher&, const std::shared_ptr<Stream>&) { }
    // Publishing failed, or the service lost the published stream (PublisherErrorDomain).
    virtual void publisherDidFailWithError(Publisher&, const foundation::Error&) { }
    // The camera in use has changed (after setCameraPosition).
    virtual void publisherDidChangeCameraPosition(Publisher&, CameraPosition) { }
};

}
