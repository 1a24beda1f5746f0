#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::sharing {

// One finished composition: what the user shared, by which service, and how it ended.
struct SharedItem {
    // "twitter", "sms", "mail" or "link".
    std::string service;
    // "sent", "cancelled", "failed" or "saved" (mail kept as a draft).
    std::string result;
    // The tweet, the message body, the mail body or the link's description.
    std::string text;
    std::optional<std::string> subject;
    std::optional<std::string> url;
    std::vector<std::string> recipients;
    bool isHTML { false };
};

// What the composers and the link-share dialog were finished with, in order: the device's record
// of what went out, for tests and the example host.
class Outbox {
public:
    static Outbox& shared();

    void record(SharedItem item);
    std::vector<SharedItem> items() const;
    // Only the items that went out.
    std::vector<SharedItem> sent() const;
    void resetForTesting();

private:
    mutable std::mutex m_mutex;
    std::vector<SharedItem> m_items;
};

}
