/*
 * Defines the transaction's class object and its JSON mapping, and ties the transaction's life to
 * its presence channel. The destructor leaves any channel it still holds, on the main queue.
 * On-call blocks are kept in a vector and named by their index, so handlers that hold the
 * transaction weakly can find a block by number. The status is made on first read. `setDictionary`
 * runs the base mapping and then handles "doctor", which is not among the mapped properties.
 */
#include "Classes/Models/ZMTransaction.h"

#include "Platform/dispatch/MainQueue.h"

ZM_MODEL_CLASS(ZMTransaction, ZMModel,
    .properties = {
        { "status", &ZMTransactionStatus::staticClass },
        { "transactionId", ZMValueKind::Number },
        { "doctor", &ZMDoctor::staticClass },
        { "openTokSessionId", ZMValueKind::String },
        { "openTokToken", ZMValueKind::String },
    })

ZMTransaction::~ZMTransaction()
{
    // Moving the channel out empties the member first. The async block captures the shared
    // pointer, so the channel outlives the transaction being destroyed.
    auto channel = std::move(m_channel);
    if (!channel)
        return;
    // Channels live on the main queue; a transaction released elsewhere leaves it from there.
    if (platform::dispatch::mainQueue().isMainThread())
        channel->unsubscribe();
    else
        platform::dispatch::async([channel] { channel->unsubscribe(); });
}

size_t ZMTransaction::addOnCallBlock(OnCall block)
{
    m_onCallBlocks.push_back(std::move(block));
    // The first block gets 0 and the second gets 1. Nothing here removes a block, so a number
    // keeps naming its block.
    return m_onCallBlocks.size() - 1;
}

ZMTransaction::OnCall ZMTransaction::onCallBlock(size_t number) const
{
    return number < m_onCallBlocks.size() ? m_onCallBlocks[number] : nullptr;
}

std::shared_ptr<ZMTransactionStatus> ZMTransaction::status()
{
    auto status = modelForKey<ZMTransactionStatus>("status");
    if (!status) {
        // Storing the new status makes later reads return this same object, so changes made
        // through it stay on the transaction.
        status = std::make_shared<ZMTransactionStatus>();
        setModelForKey("status", status);
    }
    return status;
}

ZMStringList ZMTransaction::copies() const
{
    return { "transactionId", "openTokSessionId", "openTokToken" };
}

ZMStringTable ZMTransaction::copiesDictionary() const
{
    auto table = ZMModel::copiesDictionary();
    // These assignments replace the base entries in place and keep their order, so the snake_case
    // key "open_tok_session_id" becomes "session_id".
    table["openTokSessionId"] = "session_id";
    table["openTokToken"] = "dr_token";
    return table;
}

void ZMTransaction::setDictionary(const Json& dictionary)
{
    ZMModel::setDictionary(dictionary);
    if (!dictionary.is_object())
        return;
    auto it = dictionary.find("doctor");
    if (it == dictionary.end())
        return;
    // An explicit null clears the doctor. A missing key returned above, which keeps it.
    if (it->is_null())
        setDoctor(nullptr);
    else
        setDoctor(ZMDoctor::newWithDictionary(*it));
}
