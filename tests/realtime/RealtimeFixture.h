/*
 * Gives each realtime test a fresh service simulator on loopback and points the client library's
 * endpoint at it. It also creates a customer whose token the delegate adds when channels are
 * authorised. A RecordingDelegate turns every client callback into a short text in one list.
 * Helpers build a client, connect it and subscribe, each waiting on the main queue until the
 * outcome is known. Tests then assert on the delegate's records and the simulator's realtime side.
 */
#pragma once

#include "KitTest.h"

#include <gmock/gmock.h>

#include "Platform/realtime/Client.h"
#include "Platform/realtime/Endpoint.h"
#include "ServiceSimulator.h"
#include "realtime/RealtimeService.h"
#include "realtime/ScriptedDoctor.h"

#include <memory>
#include <string>
#include <vector>

namespace realtimetest {

using platform::foundation::Error;
using platform::foundation::Json;
using platform::foundation::OptionalError;
using platform::realtime::Channel;
using platform::realtime::Client;

// Records every callback of a client, in order, as short texts ("connected", "subscribed:name"...).
class RecordingDelegate final : public platform::realtime::ClientDelegate {
public:
    void clientDidConnect(Client&) override { calls.push_back("connected"); }
    // lastError takes the error as given, so a disconnect without one clears an earlier error.
    void clientDidDisconnect(Client&, const OptionalError& error, bool willAttemptReconnect) override
    {
        calls.push_back(std::string("disconnected:") + (willAttemptReconnect ? "1" : "0"));
        lastError = error;
    }
    void clientDidFailToConnect(Client&, const Error& error) override
    {
        calls.push_back("failed");
        lastError = error;
    }
    // Records each proposed delay and answers with allowReconnect, so a test can read the back-off
    // and also refuse to reconnect.
    bool clientShouldReconnectAutomatically(Client&, platform::dispatch::Duration delay) override
    {
        reconnectDelays.push_back(delay);
        return allowReconnect;
    }
    void clientWillAuthorizeChannel(Client&, Channel& channel, platform::net::URLRequest& request) override
    {
        calls.push_back("authorizing:" + channel.name());
        // The copy is stored before the token and amend are applied, so it shows the request as
        // the client built it.
        seenAuthorizations.push_back(request);
        if (!token.empty())
            request.setValue("Token token=" + token, "Authorization");
        if (amend)
            amend(request);
    }
    void clientDidSubscribe(Client&, Channel& channel) override { calls.push_back("subscribed:" + channel.name()); }
    void clientDidUnsubscribe(Client&, Channel& channel) override { calls.push_back("unsubscribed:" + channel.name()); }
    void clientDidFailToSubscribe(Client&, Channel& channel, const Error& error) override
    {
        calls.push_back("subscription failed:" + channel.name());
        lastError = error;
    }
    void clientDidReceiveErrorEvent(Client&, const platform::realtime::Event& event) override
    {
        calls.push_back("error event");
        errorEvents.push_back(event);
    }

    // Counts exact matches only, for example count("subscribed:lobby").
    size_t count(const std::string& call) const { return std::count(calls.begin(), calls.end(), call); }

    std::vector<std::string> calls;
    OptionalError lastError;
    bool allowReconnect { true };
    std::vector<platform::dispatch::Duration> reconnectDelays;
    std::string token;
    std::function<void(platform::net::URLRequest&)> amend;
    std::vector<platform::net::URLRequest> seenAuthorizations;
    std::vector<platform::realtime::Event> errorEvents;
};

// A simulator on loopback with its realtime side, a customer whose token authorises channels,
// and the realtime endpoint pointed at the simulator.
class RealtimeTest : public testsupport::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        simulator = std::make_unique<servicesim::ServiceSimulator>(simulatorOptions);
        // The simulator's own threads wake the main queue on activity, so waits there look at
        // their condition again instead of sleeping on.
        simulator->setActivityObserver([] { platform::dispatch::mainQueue().wake(); });
        simulator->start();
        // The endpoint setting uses the port the simulator picked, so it must come after start().
        platform::realtime::setServiceEndpoint({ "127.0.0.1", simulator->port(), false });
        customer = simulator->store().createCustomer(Json { { "email", "ada@example.com" }, { "first_name", "Ada" }, { "last_name", "Osei" } }, "secret");
        delegate = std::make_shared<RecordingDelegate>();
        delegate->token = customer.token;
    }

    void TearDown() override
    {
        // The client goes first, while the simulator it talks to still runs.
        client.reset();
        simulator->stop();
        KitTest::TearDown();
    }

    servicesim::RealtimeService& service() { return simulator->realtime(); }

    std::shared_ptr<Client> makeClient(std::string key = servicesim::RealtimeService::DefaultAppKey)
    {
        // Replaces any earlier client; the delegate stays the same, so its records carry over
        // across clients within one test.
        client = Client::create(std::move(key), delegate);
        client->setAuthorizationURL(platform::net::URL::withString(simulator->rootUrl() + "/pusher/auth"));
        return client;
    }

    std::shared_ptr<Client> connectedClient()
    {
        makeClient()->connect();
        // Does not assert: if the connection never comes up, the test's own isConnected checks
        // report it.
        runUntil([&] { return client->isConnected(); });
        return client;
    }

    std::shared_ptr<Channel> subscribed(const std::string& name)
    {
        auto channel = client->subscribe(name);
        // Ends on success or on any recorded failure for this name, so callers must check
        // isSubscribed themselves; an earlier failure under the same name ends the wait at once.
        runUntil([&] { return channel->isSubscribed() || delegate->count("subscription failed:" + name) > 0; });
        return channel;
    }

    // What the simulator is made with (a fixture sets them before SetUp).
    servicesim::Options simulatorOptions;
    std::unique_ptr<servicesim::ServiceSimulator> simulator;
    servicesim::Customer customer;
    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<Client> client;
};

}
