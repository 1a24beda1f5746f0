#pragma once

#include "Exchange.h"

#include <optional>
#include <string>
#include <string_view>

namespace servicesim {

// What a video token grants: a connection to one session, with the data that the connection
// shows the other participants.
struct VideoTokenClaims {
    std::string sessionId;
    std::string data;
    // Seconds since 1970 when it was minted, and from when it is no longer good.
    long long issuedAt { 0 };
    long long expiresAt { 0 };
};

// "T1==" + base64("<hex HMAC-SHA256 of the payload under the secret>:<payload>"), the payload
// being the claims and a random nonce as compact JSON ({"sid", "data", "iat", "exp", "nonce"}).
std::string mintVideoToken(std::string_view secret, const VideoTokenClaims& claims);

// The claims of a token that the secret signed, the signature compared in constant time;
// nothing for anything else (wrong secret, altered payload, malformed, longer than 4 KiB). Whether
// the token has expired is the caller's to check.
std::optional<VideoTokenClaims> verifyVideoToken(std::string_view secret, std::string_view token);

}
