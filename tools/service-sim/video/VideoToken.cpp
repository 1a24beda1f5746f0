/*
 * Mints and checks the video service's tokens, each the prefix plus base64 of a hex HMAC-SHA256
 * signature, a colon and a compact JSON payload. Minting signs the claims with a random nonce;
 * verifying bounds the length, decodes, splits at the fixed signature length, re-signs the payload
 * and compares, then reads the claims. Expiry is left to the caller.
 */
#include "video/VideoToken.h"

#include "Store.h"
#include "realtime/ChannelSignature.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <vector>

namespace servicesim {

namespace {

constexpr std::string_view Prefix = "T1==";
constexpr std::size_t MaximumTokenLength = 4096;
// A hex SHA-256 digest: 32 bytes, two characters each.
constexpr std::size_t SignatureLength = 64;

std::string base64(std::string_view bytes)
{
    // Room for every group of up to 3 bytes as 4 characters: 5 bytes give 4 * (7 / 3) = 8.
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

std::optional<std::string> unbase64(std::string_view text)
{
    // Unwrapped base64 comes in whole groups of 4 characters.
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    std::vector<unsigned char> bytes(3 * text.size() / 4);
    int written = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (written < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    // EVP_DecodeBlock gives 3 bytes per group, so "TWE=" yields 3, less 1 for padding: 2 bytes.
    return std::string(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(written) - padding);
}

}

std::string mintVideoToken(std::string_view secret, const VideoTokenClaims& claims)
{
    Json payload { { "sid", claims.sessionId }, { "data", claims.data }, { "iat", claims.issuedAt }, { "exp", claims.expiresAt }, { "nonce", Store::randomHex(8) } };
    // Replacing invalid UTF-8 in the data keeps dump from throwing.
    auto text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    // The nonce makes two tokens with the same claims differ.
    return std::string(Prefix) + base64(hmacSha256Hex(secret, text) + ":" + text);
}

std::optional<VideoTokenClaims> verifyVideoToken(std::string_view secret, std::string_view token)
{
    if (token.size() > MaximumTokenLength || !token.starts_with(Prefix))
        return std::nullopt;
    auto decoded = unbase64(token.substr(Prefix.size()));
    // The colon must sit right after the signature, with a payload after it.
    if (!decoded || decoded->size() <= SignatureLength || (*decoded)[SignatureLength] != ':')
        return std::nullopt;
    std::string_view signature = std::string_view(*decoded).substr(0, SignatureLength);
    std::string_view payload = std::string_view(*decoded).substr(SignatureLength + 1);
    auto expected = hmacSha256Hex(secret, payload);
    if (expected.size() != SignatureLength || CRYPTO_memcmp(signature.data(), expected.data(), SignatureLength) != 0)
        return std::nullopt;
    // Signed by this service: the payload is one it wrote.
    Json claims = Json::parse(payload, nullptr, false);
    // Checking each type first keeps the get calls below from throwing.
    if (!claims.is_object() || !claims.contains("sid") || !claims["sid"].is_string() || !claims.contains("data") || !claims["data"].is_string()
        || !claims.contains("iat") || !claims["iat"].is_number_integer() || !claims.contains("exp") || !claims["exp"].is_number_integer())
        return std::nullopt;
    return VideoTokenClaims { claims["sid"].get<std::string>(), claims["data"].get<std::string>(), claims["iat"].get<long long>(), claims["exp"].get<long long>() };
}

}
