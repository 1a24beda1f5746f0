#pragma once

#include "Platform/dispatch/Timer.h"
#include "Platform/realtime/Client.h"
#include "Platform/net/Reachability.h"

#include <memory>
#include <optional>
#include <string>

// The kit's one connection to the realtime service, and the reachability monitor of the back
// end's host. The entry class starts it once; from then on the transaction manager asks it for a
// call's presence channel and whether the device is on Wi-Fi. It authorises presence channels
// against the back end for the current customer, reconnects when the host becomes reachable
// again or a connection fails, and writes one log line for each event the client reports.
// Main thread only (shared() excepted); the monitor's answers come to the main queue.
class ZMPusherManager final : public platform::realtime::ClientDelegate
    , public std::enable_shared_from_this<ZMPusherManager> {
public:
    using Channel = platform::realtime::Channel;
    using Client = platform::realtime::Client;
    using Reachability = platform::net::Reachability;

    // How long the manager waits before it connects again after a failed connection.
    static constexpr platform::dispatch::Duration RetryDelay = std::chrono::seconds(5);

    // The one instance, made on first use (safe from any thread).
    static std::shared_ptr<ZMPusherManager> shared();
    // Drops the instance, its client and its monitor (the test environment does so after every
    // test). Main thread.
    static void resetSharedForTesting();

    ZMPusherManager() = default;
    ~ZMPusherManager() override;

    // Points the realtime endpoint at the settings' "realtimeUrl", creates, configures and
    // connects the client and starts the monitor; only the first call does anything.
    void start();
    // Asks the client to connect (nothing while it connects or is connected).
    void reconnectPusherIfNeeded();
    // The channel the client knows under the full name, else a newly subscribed one; nothing
    // before start().
    std::shared_ptr<Channel> subscribeToPresenceChannel(const std::string& channelName);
    // The monitor's Wi-Fi test; false before start().
    bool isReachableViaWiFi() const;

    const std::shared_ptr<Client>& client() const { return m_client; }
    const std::shared_ptr<Reachability>& reach() const { return m_reach; }

    // The client's delegate callbacks.
    void clientDidConnect(Client&) override;
    void clientDidDisconnect(Client&, const platform::foundation::OptionalError& error, bool willAttemptReconnect) override;
    void clientDidFailToConnect(Client&, const platform::foundation::Error& error) override;
    bool clientShouldReconnectAutomatically(Client&, platform::dispatch::Duration delay) override;
    void clientWillAuthorizeChannel(Client&, Channel& channel, platform::net::URLRequest& request) override;
    void clientDidSubscribe(Client&, Channel& channel) override;
    void clientDidUnsubscribe(Client&, Channel& channel) override;
    void clientDidFailToSubscribe(Client&, Channel& channel, const platform::foundation::Error& error) override;
    void clientDidReceiveErrorEvent(Client&, const platform::realtime::Event& event) override;

private:
    static void useRealtimeEndpoint(const std::optional<std::string>& url);

    std::shared_ptr<Client> m_client;
    std::shared_ptr<Reachability> m_reach;
    platform::dispatch::Timer m_retryTimer;
};
