#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace servicesim {

// What the connections of one service have queued for their readers, together, and the bound on
// it: over the total, the reader furthest behind is ended (each service ends it its own way) until
// the rest fits. And the memory the connections held, their queues and their own buffers, is
// handed back to the system once much of it has been let go. Lives on the simulator's thread.
class OutboxBudget {
public:
    // A connection whose queue counts against the budget.
    class Reader {
    public:
        virtual ~Reader() = default;
        // What it has queued now.
        virtual std::size_t queuedBytes() const = 0;
        // Closing, closed or dropped: it takes nothing more, and ending it again frees nothing.
        virtual bool winding() const = 0;
        // Lets go of what it queued and ends, as its service ends a reader that falls behind.
        virtual void closeSlow() = 0;
    };

    explicit OutboxBudget(std::size_t total)
        : m_total(total)
    {
    }

    std::size_t total() const { return m_total; }
    void setTotal(std::size_t total) { m_total = total; }

    // A new connection; it is forgotten once it has gone.
    void enroll(std::weak_ptr<Reader> reader);

    void add(std::size_t bytes);
    void remove(std::size_t bytes);
    // While over the total, ends the reader furthest behind.
    void enforce();
    // Hands the allocator's free memory back to the system once what the connections hold (what
    // they queued, and about 32 KiB of buffers for each that is still open) has fallen to a
    // quarter of the most they held since it last did (when that was at least 1 MiB). Called when
    // a connection lets go of its queue or ends.
    void trimIfDrained();

    // What waits to be written now, the most that ever did at once, and how often memory was
    // handed back.
    std::size_t queued() const { return m_queued; }
    std::size_t peak() const { return m_peak; }
    unsigned trims() const { return m_trims; }

private:
    // What the connections hold by the last count of the open ones.
    std::size_t held() const;
    // Counts the connections still open (and forgets those that have gone).
    void countOpen();

    std::size_t m_total;
    std::size_t m_open { 0 };
    std::size_t m_queued { 0 };
    std::size_t m_peak { 0 };
    // The most held since memory was last handed back.
    std::size_t m_highWater { 0 };
    unsigned m_trims { 0 };
    std::vector<std::weak_ptr<Reader>> m_readers;
};

}
