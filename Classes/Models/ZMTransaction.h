#pragma once

#include "Classes/Models/ZMDoctor.h"
#include "Classes/Models/ZMModel.h"
#include "Classes/Models/ZMTransactionStatus.h"
#include "Platform/realtime/Channel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One call request, as the back end's reply and the call's realtime events describe it. The
// waiting, call and feedback screens share one transaction object; none copies it.
//
// The transaction owns its presence channel: released while it still holds one, it leaves the
// channel first. The call-event handlers on the channel hold the transaction only weakly, so
// releasing the last screen's reference is what ends the call's channel.
class ZMTransaction : public ZMModel {
    ZM_MODEL(ZMTransaction)

public:
    using Channel = platform::realtime::Channel;
    // What runs each time the doctor's side starts the call.
    using OnCall = std::function<void(const std::shared_ptr<ZMTransaction>&)>;

    ZMTransaction() = default;
    ~ZMTransaction() override;

    // The status that the patient's side reports; made empty on first read and kept.
    std::shared_ptr<ZMTransactionStatus> status();
    void setStatus(std::shared_ptr<ZMTransactionStatus> status) { setModelForKey("status", std::move(status)); }

    // The back end's id of the call transaction ("id").
    std::optional<std::int64_t> transactionId() const { return integerForKey("transactionId"); }
    void setTransactionId(std::optional<std::int64_t> value) { setIntegerForKey("transactionId", value); }
    std::shared_ptr<ZMDoctor> doctor() const { return modelForKey<ZMDoctor>("doctor"); }
    void setDoctor(std::shared_ptr<ZMDoctor> doctor) { setModelForKey("doctor", std::move(doctor)); }
    // The video session id ("session_id") and token ("dr_token") of the visit.
    std::optional<std::string> openTokSessionId() const { return stringForKey("openTokSessionId"); }
    void setOpenTokSessionId(std::optional<std::string> value) { setStringForKey("openTokSessionId", std::move(value)); }
    std::optional<std::string> openTokToken() const { return stringForKey("openTokToken"); }
    void setOpenTokToken(std::optional<std::string> value) { setStringForKey("openTokToken", std::move(value)); }

    // Not mapped: the last dictionary received for this call (the call-request reply, later the
    // data of "client-start_call").
    const std::optional<Json>& lastPayload() const { return m_lastPayload; }
    void setLastPayload(std::optional<Json> payload) { m_lastPayload = std::move(payload); }
    // Not mapped: the call's presence channel; nothing once it has been left.
    const std::shared_ptr<Channel>& channel() const { return m_channel; }
    void setChannel(std::shared_ptr<Channel> channel) { m_channel = std::move(channel); }

    // Not mapped: the on-call blocks, owned by the transaction. The call-event handlers hold the
    // transaction weakly and reach a block by the number that adding it gave.
    size_t addOnCallBlock(OnCall block);
    // A copy of the block, so that it may run while the transaction changes; nothing for a number
    // that was never given.
    OnCall onCallBlock(size_t number) const;

    // transactionId, openTokSessionId, openTokToken.
    ZMStringList copies() const override;
    // The base table, with openTokSessionId as "session_id" and openTokToken as "dr_token".
    ZMStringTable copiesDictionary() const override;
    // The mapped fields, then "doctor": null clears the doctor, any other value replaces it by a
    // new doctor, no key keeps it.
    void setDictionary(const Json& dictionary) override;

private:
    std::optional<Json> m_lastPayload;
    std::shared_ptr<Channel> m_channel;
    std::vector<OnCall> m_onCallBlocks;
};
