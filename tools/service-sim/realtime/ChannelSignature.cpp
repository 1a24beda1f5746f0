/*
 * Computes the realtime protocol's channel signatures with OpenSSL's one-shot HMAC, written as
 * lower-case hex. A presented signature is checked by recomputing it, so signing and checking
 * share one message format.
 */
#include "realtime/ChannelSignature.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace servicesim {

std::string hmacSha256Hex(std::string_view secret, std::string_view message)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()), reinterpret_cast<const unsigned char*>(message.data()),
        message.size(), digest, &length);
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned i = 0; i < length; ++i) {
        // The high nibble comes first, so the byte 0xa5 becomes "a5"; the 32 bytes of SHA-256 give
        // 64 characters.
        text.push_back(digits[digest[i] >> 4]);
        text.push_back(digits[digest[i] & 0xf]);
    }
    return text;
}

std::string channelAuthorization(std::string_view key, std::string_view secret, std::string_view socketId,
    std::string_view channelName, const std::optional<std::string>& channelData)
{
    std::string message;
    message.append(socketId).append(":").append(channelName);
    if (channelData)
        message.append(":").append(*channelData);
    return std::string(key) + ":" + hmacSha256Hex(secret, message);
}

bool verifyChannelAuthorization(std::string_view auth, std::string_view key, std::string_view secret, std::string_view socketId,
    std::string_view channelName, const std::optional<std::string>& channelData)
{
    auto expected = channelAuthorization(key, secret, socketId, channelName, channelData);
    // The lengths are compared first because CRYPTO_memcmp reads a fixed count; an auth of another
    // length is rejected without reading past its end.
    return auth.size() == expected.size() && CRYPTO_memcmp(auth.data(), expected.data(), expected.size()) == 0;
}

}
