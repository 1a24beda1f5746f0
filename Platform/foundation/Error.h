#pragma once

#include "Platform/foundation/Json.h"

#include <optional>
#include <string>

namespace platform::foundation {

// An error value: a domain, a code and a user-info dictionary.
struct Error {
    std::string domain;
    long code { 0 };
    Json userInfo = Json::object();

    // The user-info "NSLocalizedDescription" when present, else a sentence naming domain and code.
    std::string localizedDescription() const;

    bool operator==(const Error&) const = default;
};

// The platform's URL error domain: HTTP statuses of 300 or more and transport failures.
inline constexpr const char* URLErrorDomain = "NSURLErrorDomain";
inline constexpr const char* LocalizedDescriptionKey = "NSLocalizedDescription";

using OptionalError = std::optional<Error>;

}
