#include "Platform/realtime/WebSocket.h"
#include "Platform/realtime/WebSocketOpen.h"

#include "Platform/dispatch/SharedSetting.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::realtime {

namespace asio = boost::asio;

namespace {

dispatch::SharedSetting<std::string>& trustedAuthoritiesSetting()
{
    static auto* setting = new dispatch::SharedSetting<std::string>("realtime.trustedAuthorities");
    return *setting;
}

// Whether the text is one or more PEM certificates and nothing that fails to read as one.
bool holdsCertificates(std::string_view pem)
{
    if (pem.empty() || pem.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return false;
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio)
        return false;
    ERR_clear_error();
    int certificates = 0;
    while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        X509_free(certificate);
        ++certificates;
    }
    // The reading ends at the end of the text ("no start line") or at what is not a certificate.
    auto error = ERR_peek_last_error();
    bool clean = ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE;
    ERR_clear_error();
    BIO_free(bio);
    return certificates > 0 && clean;
}

}

bool setTrustedAuthorities(std::string_view pem)
{
    if (!holdsCertificates(pem))
        return false;
    trustedAuthoritiesSetting().set(std::string(pem));
    return true;
}

std::string trustedAuthorities()
{
    return trustedAuthoritiesSetting().get();
}

void resetTrustedAuthorities()
{
    trustedAuthoritiesSetting().reset();
}

struct WebSocketTransport::Impl {
    asio::io_context ioc;
    asio::executor_work_guard<asio::io_context::executor_type> work { ioc.get_executor() };
    std::thread thread;
    std::once_flag stopped;
    // The TLS settings of the connections, made on the I/O thread when one first needs them (plain
    // connections, on loopback, need none) and made again when the trusted authorities change.
    // A connection holds the settings it was opened with.
    std::shared_ptr<asio::ssl::context> tls;
    std::string tlsAuthorities;

    // I/O thread only. Throws boost::system::system_error when the settings cannot be made.
    std::shared_ptr<asio::ssl::context> tlsContext()
    {
        assert(ioc.get_executor().running_in_this_thread());
        auto authorities = trustedAuthorities();
        if (tls && authorities == tlsAuthorities)
            return tls;
        auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
        context->set_default_verify_paths();
        if (!authorities.empty())
            context->add_certificate_authority(asio::buffer(authorities));
        context->set_verify_mode(asio::ssl::verify_peer);
        context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2
            | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
        tls = std::move(context);
        tlsAuthorities = std::move(authorities);
        return tls;
    }

    // Stops the I/O thread and waits for it, once; the handler under way finishes first.
    void stop()
    {
        std::call_once(stopped, [this] {
            work.reset();
            ioc.stop();
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();
            else if (thread.joinable())
                thread.join();
        });
    }

    // The transports whose threads run. A process that ends while one of them is inside OpenSSL
    // (the system's authorities take a while to load) would have OpenSSL taken down under it by
    // OpenSSL's own exit handler: they are stopped first, by an exit handler registered after
    // OpenSSL's, which therefore runs before it.
    static std::mutex& runningMutex()
    {
        static auto* mutex = new std::mutex;
        return *mutex;
    }
    static std::vector<Impl*>& running()
    {
        static auto* transports = new std::vector<Impl*>;
        return *transports;
    }
    static void stopAllAtExit()
    {
        std::lock_guard lock(runningMutex());
        for (auto* impl : running())
            impl->stop();
        running().clear();
    }
    void startRunning()
    {
        static std::once_flag exitHandler;
        std::call_once(exitHandler, [] {
            OPENSSL_init_ssl(0, nullptr);
            std::atexit(&Impl::stopAllAtExit);
        });
        std::lock_guard lock(runningMutex());
        running().push_back(this);
        thread = std::thread([this] { ioc.run(); });
    }
    void stopRunning()
    {
        {
            std::lock_guard lock(runningMutex());
            std::erase(running(), this);
        }
        stop();
    }
};

WebSocketTransport::WebSocketTransport()
    : m_impl(std::make_unique<Impl>())
{
    m_impl->startRunning();
}

WebSocketTransport::~WebSocketTransport()
{
    // Destroyed from its own I/O thread the transport could not stop that thread.
    assert(!isIoThread());
    m_impl->stopRunning();
}

bool WebSocketTransport::isIoThread() const
{
    return m_impl->thread.get_id() == std::this_thread::get_id();
}

std::shared_ptr<WebSocket> WebSocketTransport::open(const WebSocket::Target& target, WebSocket::Callbacks callbacks)
{
    if (target.tls)
        return detail::openTlsWebSocket(m_impl->ioc, [impl = m_impl.get()] { return impl->tlsContext(); }, target, std::move(callbacks));
    return detail::openPlainWebSocket(m_impl->ioc, target, std::move(callbacks));
}

}
