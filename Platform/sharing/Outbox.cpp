/*
 * Keeps, behind one mutex, every shared item in the order it was recorded; readers get copies, so
 * callers never hold references into the live list.
 */
#include "Platform/sharing/Outbox.h"

namespace platform::sharing {

Outbox& Outbox::shared()
{
    // Allocated once and never deleted, so it remains usable at any point during shutdown.
    static auto* outbox = new Outbox;
    return *outbox;
}

void Outbox::record(SharedItem item)
{
    std::lock_guard lock(m_mutex);
    m_items.push_back(std::move(item));
}

std::vector<SharedItem> Outbox::items() const
{
    std::lock_guard lock(m_mutex);
    return m_items;
}

std::vector<SharedItem> Outbox::sent() const
{
    std::lock_guard lock(m_mutex);
    std::vector<SharedItem> result;
    for (auto& item : m_items)
        if (item.result == "sent")
            result.push_back(item);
    return result;
}

void Outbox::resetForTesting()
{
    std::lock_guard lock(m_mutex);
    m_items.clear();
}

}
