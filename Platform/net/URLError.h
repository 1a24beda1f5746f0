#pragma once

#include "Platform/foundation/Error.h"

#include <string>
#include <string_view>

namespace platform::net {

// Codes of the URL error domain for failures of the transport, as the platform numbers them.
namespace URLErrorCode {
inline constexpr long Unknown = -1;
inline constexpr long Cancelled = -999;
inline constexpr long BadURL = -1000;
inline constexpr long TimedOut = -1001;
inline constexpr long UnsupportedURL = -1002;
inline constexpr long CannotFindHost = -1003;
inline constexpr long CannotConnectToHost = -1004;
inline constexpr long NetworkConnectionLost = -1005;
inline constexpr long HTTPTooManyRedirects = -1007;
inline constexpr long BadServerResponse = -1011;
inline constexpr long AppTransportSecurityRequiresSecureConnection = -1022;
inline constexpr long SecureConnectionFailed = -1200;
inline constexpr long ServerCertificateUntrusted = -1202;
}

inline constexpr const char* ErrorFailingURLStringKey = "NSErrorFailingURLStringKey";
// The transport's own account of the failure, for the log and for developers.
inline constexpr const char* DebugDescriptionKey = "NSDebugDescription";

// An error of the URL error domain with the platform's description for the code.
foundation::Error makeURLError(long code, std::string_view failingURL, std::string_view detail = {});

}
