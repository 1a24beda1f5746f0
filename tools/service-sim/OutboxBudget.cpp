#include "OutboxBudget.h"

#include <algorithm>
#include <malloc.h>

namespace servicesim {

namespace {

// Memory is handed back once at least this much that was held has been let go.
constexpr std::size_t TrimThreshold = 1 << 20;
// What an open connection holds besides its queue: its socket, WebSocket stream and buffers, and
// the coroutine that reads it.
constexpr std::size_t ConnectionFootprint = 32 << 10;

}

std::size_t OutboxBudget::held() const
{
    return m_queued + m_open * ConnectionFootprint;
}

void OutboxBudget::countOpen()
{
    std::erase_if(m_readers, [](auto& weak) { return weak.expired(); });
    m_open = static_cast<std::size_t>(std::count_if(m_readers.begin(), m_readers.end(), [](auto& weak) {
        auto reader = weak.lock();
        return reader && !reader->winding();
    }));
}

void OutboxBudget::enroll(std::weak_ptr<Reader> reader)
{
    m_readers.push_back(std::move(reader));
    countOpen();
    m_highWater = std::max(m_highWater, held());
}

void OutboxBudget::add(std::size_t bytes)
{
    m_queued += bytes;
    m_peak = std::max(m_peak, m_queued);
    m_highWater = std::max(m_highWater, held());
}

void OutboxBudget::remove(std::size_t bytes)
{
    m_queued -= std::min(bytes, m_queued);
}

void OutboxBudget::enforce()
{
    while (m_queued > m_total) {
        std::shared_ptr<Reader> slowest;
        std::erase_if(m_readers, [](auto& weak) { return weak.expired(); });
        for (auto& weak : m_readers) {
            auto reader = weak.lock();
            if (reader && !reader->winding() && (!slowest || reader->queuedBytes() > slowest->queuedBytes()))
                slowest = reader;
        }
        if (!slowest)
            return;
        slowest->closeSlow();
    }
}

void OutboxBudget::trimIfDrained()
{
    countOpen();
    if (m_highWater >= TrimThreshold && held() <= m_highWater / 4) {
        ::malloc_trim(0);
        m_highWater = held();
        ++m_trims;
    }
}

}
