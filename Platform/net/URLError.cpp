/*
 * Builds errors of the URL error domain. descriptionFor maps a code to a fixed English text, and
 * makeURLError puts that text into the error's userInfo, along with the failing URL and the
 * transport's detail when they are non-empty.
 */
#include "Platform/net/URLError.h"

namespace platform::net {

namespace {

// Any code not listed, URLErrorCode::Unknown included, gets the generic text; BadURL and
// UnsupportedURL share one text.
const char* descriptionFor(long code)
{
    switch (code) {
    case URLErrorCode::Cancelled: return "cancelled";
    case URLErrorCode::BadURL: return "unsupported URL";
    case URLErrorCode::TimedOut: return "The request timed out.";
    case URLErrorCode::UnsupportedURL: return "unsupported URL";
    case URLErrorCode::CannotFindHost: return "A server with the specified hostname could not be found.";
    case URLErrorCode::CannotConnectToHost: return "Could not connect to the server.";
    case URLErrorCode::NetworkConnectionLost: return "The network connection was lost.";
    case URLErrorCode::HTTPTooManyRedirects: return "too many HTTP redirects";
    case URLErrorCode::BadServerResponse: return "The server returned a bad response.";
    case URLErrorCode::AppTransportSecurityRequiresSecureConnection: return "The resource could not be loaded because the App Transport Security policy requires the use of a secure connection.";
    case URLErrorCode::SecureConnectionFailed: return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case URLErrorCode::ServerCertificateUntrusted: return "The certificate for this server is invalid.";
    default: return "An unknown error occurred.";
    }
}

}

foundation::Error makeURLError(long code, std::string_view failingURL, std::string_view detail)
{
    // userInfo starts as an empty JSON object so the keys below can be assigned by name.
    foundation::Error error { foundation::URLErrorDomain, code, foundation::Json::object() };
    error.userInfo[foundation::LocalizedDescriptionKey] = descriptionFor(code);
    // An empty URL or detail leaves its key out rather than storing an empty string.
    if (!failingURL.empty())
        error.userInfo[ErrorFailingURLStringKey] = std::string(failingURL);
    if (!detail.empty())
        error.userInfo[DebugDescriptionKey] = std::string(detail);
    return error;
}

}
