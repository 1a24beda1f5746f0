/*
 * Checks how endpointWithURL reads a settings URL. Only ws and wss are accepted, and wss sets TLS.
 * A missing port becomes 443 for wss and 80 for ws. A missing or bare "/" path becomes
 * "/video/v1". A bracketed IPv6 host loses its brackets. Another scheme, no scheme, an empty host,
 * a port above 65535 or an empty string gives nullopt.
 */
#include "Platform/video/Endpoint.h"

#include <gtest/gtest.h>

using platform::video::Endpoint;
using platform::video::endpointWithURL;

TEST(VideoEndpoint, TheSettingsUrlNamesHostPortTlsAndPath)
{
    struct Case {
        const char* url;
        std::optional<Endpoint> endpoint;
    };
    const Case cases[] = {
        { "wss://video.example.test/video/v1", Endpoint { "video.example.test", 443, true, "/video/v1" } },
        { "wss://video.example.test:8443/signal", Endpoint { "video.example.test", 8443, true, "/signal" } },
        { "ws://127.0.0.1:4567/video/v1", Endpoint { "127.0.0.1", 4567, false, "/video/v1" } },
        { "ws://[::1]:4567/v2", Endpoint { "::1", 4567, false, "/v2" } },
        // Without a path, the service's usual one.
        { "wss://video.example.test", Endpoint { "video.example.test", 443, true, "/video/v1" } },
        { "ws://localhost/", Endpoint { "localhost", 80, false, "/video/v1" } },
        { "https://video.example.test/video/v1", std::nullopt },
        { "video.example.test", std::nullopt },
        { "wss://:443/video/v1", std::nullopt },
        { "wss://video.example.test:70000/video/v1", std::nullopt },
        { "", std::nullopt },
    };
    // Each whole optional is compared, so a wrong field and a wrong accept or refuse both fail.
    // The URL names the row that failed.
    for (auto& c : cases)
        EXPECT_EQ(endpointWithURL(c.url), c.endpoint) << c.url;
}
