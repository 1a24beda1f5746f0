#include "Classes/Managers/ZMPusherManager.h"

#include "Classes/Managers/ZMBaseAPIManager.h"
#include "Classes/Models/ZMAppSettings.h"
#include "Classes/Models/ZMCustomer.h"
#include "Platform/dispatch/MainQueue.h"
#include "Platform/dispatch/BindWeak.h"
#include "Platform/dispatch/Timer.h"
#include "Platform/foundation/Json.h"
#include "Platform/foundation/Log.h"
#include "Platform/net/URLError.h"
#include "Platform/dispatch/SharedInstance.h"
#include "Platform/realtime/Endpoint.h"

using platform::foundation::Error;
using platform::foundation::log;
using platform::foundation::OptionalError;

namespace {

platform::dispatch::SharedInstance<ZMPusherManager>& sharedInstance()
{
    static auto* instance = new platform::dispatch::SharedInstance<ZMPusherManager>("ZMPusherManager");
    return *instance;
}

// An error as the platform writes it in a log line.
std::string describe(const OptionalError& error)
{
    if (!error)
        return "(null)";
    return "Error Domain=" + error->domain + " Code=" + std::to_string(error->code) + " \"" + error->localizedDescription() + "\"";
}

}

std::shared_ptr<ZMPusherManager> ZMPusherManager::shared()
{
    return sharedInstance().get();
}

void ZMPusherManager::resetSharedForTesting()
{
    sharedInstance().reset();
}

ZMPusherManager::~ZMPusherManager()
{
    // The monitor may outlive the manager (a look in progress holds it); it stops asking now. The
    // client closes its connection as it goes.
    if (m_reach)
        m_reach->stopNotifier();
}

void ZMPusherManager::start()
{
    platform::dispatch::assertMainThread();
    if (m_client)
        return;
    auto settings = ZMAppSettings::shared();
    useRealtimeEndpoint(settings->realtimeUrl());
    m_client = Client::create(settings->pusherApiKey().value_or(""), weak_from_this(), true);
    if (auto authUrl = settings->pusherAuthUrl())
        m_client->setAuthorizationURL(platform::net::URL::withString(*authUrl));
    m_client->connect();

    m_reach = Reachability::reachabilityWithHostname(settings->hostName().value_or(""));
    std::weak_ptr<ZMPusherManager> weak = weak_from_this();
    // The monitor answers on its own queue; the manager and its client live on the main queue.
    m_reach->onReachable = [weak](Reachability&) {
        platform::dispatch::async([weak] {
            if (auto self = weak.lock())
                self->reconnectPusherIfNeeded();
        });
    };
    m_reach->onUnreachable = [](Reachability&) { log("UNREACHABLE!"); };
    m_reach->startNotifier();
}

void ZMPusherManager::useRealtimeEndpoint(const std::optional<std::string>& url)
{
    if (!url) {
        log("No realtimeUrl in the settings' configuration; the realtime endpoint stays as the platform has it.");
        return;
    }
    if (auto endpoint = platform::realtime::endpointWithURL(*url))
        platform::realtime::setServiceEndpoint(*endpoint);
    else
        log("The settings' realtimeUrl \"" + *url + "\" is not a ws: or wss: URL; the realtime endpoint stays as it was.");
}

void ZMPusherManager::reconnectPusherIfNeeded()
{
    platform::dispatch::assertMainThread();
    if (m_client)
        m_client->connect();
}

std::shared_ptr<ZMPusherManager::Channel> ZMPusherManager::subscribeToPresenceChannel(const std::string& channelName)
{
    platform::dispatch::assertMainThread();
    if (!m_client)
        return nullptr;
    if (auto known = m_client->channelNamed(channelName))
        return known;
    return m_client->subscribe(channelName);
}

bool ZMPusherManager::isReachableViaWiFi() const
{
    platform::dispatch::assertMainThread();
    return m_reach && m_reach->isReachableViaWiFi();
}

void ZMPusherManager::clientDidConnect(Client&)
{
    log("Pusher connected");
}

void ZMPusherManager::clientDidDisconnect(Client&, const OptionalError& error, bool willAttemptReconnect)
{
    log("Pusher disconnected with willAttemptReconnect=" + std::to_string(willAttemptReconnect ? 1 : 0) + ", error:" + describe(error));
}

void ZMPusherManager::clientDidFailToConnect(Client&, const Error& error)
{
    log("Pusher failed with error:" + describe(error));
    log("Attempting to reconnect Pusher in 5 seconds");
    m_retryTimer.start(RetryDelay, platform::dispatch::bindWeak(weak_from_this(), &ZMPusherManager::reconnectPusherIfNeeded));
}

bool ZMPusherManager::clientShouldReconnectAutomatically(Client&, platform::dispatch::Duration)
{
    return true;
}

void ZMPusherManager::clientWillAuthorizeChannel(Client&, Channel& channel, platform::net::URLRequest& request)
{
    log("Pusher authorizing channel " + channel.name());
    request.setHTTPMethod("POST");
    // The customer goes in as a query item of its own, kept apart from any query the URL has.
    auto customer = ZMCustomer::currentCustomer();
    if (auto id = customer ? customer->customerId() : std::nullopt) {
        auto items = request.url().queryItems();
        items.push_back({ "customer_id", std::to_string(*id) });
        request.setURL(request.url().settingQueryItems(items));
    }
    // The back end signs only for the customer whose token the request carries, as on every
    // other request of the kit.
    setZumiAuthorization(request);
}

void ZMPusherManager::clientDidSubscribe(Client&, Channel& channel)
{
    log("Pusher subscribed to channel " + channel.name());
}

void ZMPusherManager::clientDidUnsubscribe(Client&, Channel& channel)
{
    log("Pusher unsubscribed from channel " + channel.name());
}

void ZMPusherManager::clientDidFailToSubscribe(Client& client, Channel& channel, const Error& error)
{
    log("Pusher failed to subscribe to channel " + channel.name() + ", error:" + describe(error));
    // The authorization goes to "/pusher/auth" on the back end's host: a host that cannot be
    // found is named with the setting it comes from.
    auto* underlying = platform::foundation::objectForKeyNotNull(error.userInfo, "underlyingError");
    auto code = underlying ? platform::foundation::objectForKeyNotNull(*underlying, "code") : nullptr;
    if (code && code->is_number_integer() && code->get<long>() == platform::net::URLErrorCode::CannotFindHost) {
        auto& url = client.authorizationURL();
        log("The host of the channel authorization URL " + (url ? url->absoluteString() : std::string("(null)")) + " could not be found; it comes from "
            + ZMAppSettings::shared()->baseUrlSource() + ".");
    }
}

void ZMPusherManager::clientDidReceiveErrorEvent(Client&, const platform::realtime::Event& event)
{
    log("Pusher received error event, error:" + event.name + " " + event.data.dump());
}
