#pragma once

namespace platform::video {

// Errors of the video-session client are foundation::Error values in one of these domains; the
// localized description says what went wrong.
inline constexpr const char* SessionErrorDomain = "VideoSessionErrorDomain";
inline constexpr const char* PublisherErrorDomain = "VideoPublisherErrorDomain";
inline constexpr const char* SubscriberErrorDomain = "VideoSubscriberErrorDomain";

// Codes of SessionErrorDomain.
enum SessionErrorCode : long {
    // The service refused the token: not its own, or not for this session.
    AuthorizationFailure = 1004,
    // The session id is empty or unknown to the service.
    InvalidSessionId = 1005,
    // The link could not be opened or broke, or no service address is configured.
    ConnectionFailed = 1006,
    // The service does not know the API key.
    InvalidApiKey = 1007,
    // The operation needs a connected session.
    NotConnected = 1010,
    // The operation does not fit the session's state (connect while connecting or disconnecting,
    // a subscriber for a stream of another session, a publisher published twice).
    IllegalState = 1015,
    // The service broke the protocol (a message that could not be understood, a binary message).
    ProtocolError = 1020,
    // The service did not answer the connection in time.
    ConnectionTimedOut = 1021,
};

// Codes of PublisherErrorDomain.
enum PublisherErrorCode : long {
    // The service refused or lost the published stream.
    PublisherFailed = 1500,
};

// Codes of SubscriberErrorDomain.
enum SubscriberErrorCode : long {
    // The service refused the subscription (the stream is gone).
    SubscriberFailed = 1600,
    // The subscribed stream's media did not arrive in time.
    SubscriberTimeout = 1542,
};

}
