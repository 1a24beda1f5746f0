// The video client over TLS: the simulator's TLS side, with a certificate made for the test for
// "localhost" that no system authority vouches for, trusted through the transport's setting.

#include "VideoFixture.h"

#include "Platform/realtime/WebSocket.h"
#include "SelfSignedCertificate.h"

#include <gmock/gmock.h>

namespace videotest {

namespace {

// The TLS settings go into simulatorOptions before the base SetUp, because that is where the
// simulator is built from them. Afterwards the endpoint is repointed at the TLS port under the
// host name the certificate names.
class VideoTlsTest : public VideoTest {
protected:
    void SetUp() override
    {
        simulatorOptions.tls = servicesim::Options::Tls { certificate.certificatePem, certificate.keyPem };
        VideoTest::SetUp();
        platform::video::setServiceEndpoint({ "localhost", simulator->tlsPort(), true, servicesim::VideoService::Path });
    }

    // The certificate is made when the fixture is constructed, so it exists before SetUp reads it.
    testsupport::SelfSignedCertificate certificate = testsupport::SelfSignedCertificate::forHost("localhost");
};

}

TEST_F(VideoTlsTest, ATrustedAuthorityConnectsExchangesAndClosesInOrder)
{
    // Trusting the test's own certificate as an authority is what lets the handshake verify.
    ASSERT_TRUE(platform::realtime::setTrustedAuthorities(certificate.certificatePem));
    inVisit();
    publisher = Publisher::create(recorder, "myCamera");
    ASSERT_FALSE(session->publish(publisher));
    ASSERT_TRUE(runUntil([&] { return publisher->stream() != nullptr; }));
    // The marker ensures everything the service sent before it has been handled before the event
    // list is cleared.
    waitForMarker("marker");

    recorder->calls.clear();
    ASSERT_FALSE(session->disconnect());
    ASSERT_TRUE(runUntil([&] { return session->connectionStatus() == ConnectionStatus::NotConnected; }));
    EXPECT_EQ(recorder->calls, (std::vector<std::string> { "disconnected" }));
    ASSERT_TRUE(runUntil([&] { return !video().closeCodesHeard().empty(); }));
    // One orderly close was heard, with code 1000.
    EXPECT_EQ(video().closeCodesHeard(), std::vector<int> { 1000 });
    // Closed in order, the patient has left the session rather than being kept for resumption.
    ASSERT_TRUE(runUntil([&] { return video().participants(credentials.sessionId).size() == 1; }));
}

TEST_F(VideoTlsTest, AServiceThatCannotBeVerifiedIsRefused)
{
    struct Case {
        const char* what;
        std::string trusted;
        const char* host;
    };
    // Each case breaks verification a different way: no trust at all, trust in a different
    // self-signed certificate for the same host, or a host name the certificate does not name.
    const Case cases[] = {
        { "no authority vouches for the certificate", "", "localhost" },
        { "another authority is trusted", testsupport::SelfSignedCertificate::forHost("localhost").certificatePem, "localhost" },
        { "the certificate names another host", certificate.certificatePem, "127.0.0.1" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Trust is reset on every round so one case's authority does not carry into the next.
        platform::realtime::resetTrustedAuthorities();
        if (!c.trusted.empty()) {
            ASSERT_TRUE(platform::realtime::setTrustedAuthorities(c.trusted));
        }
        platform::video::setServiceEndpoint({ c.host, simulator->tlsPort(), true, servicesim::VideoService::Path });
        recorder->errors.clear();
        makeSession();
        ASSERT_FALSE(session->connect(credentials.token));
        ASSERT_TRUE(runUntil([&] { return session->connectionStatus() == ConnectionStatus::Failed; }));
        ASSERT_EQ(recorder->errors.size(), 1u);
        EXPECT_EQ(recorder->errors[0].code, platform::video::ConnectionFailed);
        EXPECT_THAT(recorder->errors[0].localizedDescription(), testing::HasSubstr("certificate verify failed"));
        // The service counted no accepted connection, so the refusal happened on the client during
        // the handshake.
        EXPECT_EQ(video().connectionsAccepted(), 0u);
    }
}

}
