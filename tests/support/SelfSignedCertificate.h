#pragma once

#include <string>

namespace testsupport {

// A certificate that no authority vouches for, made fresh for a test, as PEM texts.
struct SelfSignedCertificate {
    std::string certificatePem;
    std::string keyPem;

    // For `host`: an IPv4 address gets an IP subject name, anything else a DNS one.
    static SelfSignedCertificate forHost(const std::string& host);
};

}
