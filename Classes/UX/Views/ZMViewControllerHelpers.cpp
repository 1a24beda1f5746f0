/*
 * Helpers shared by the screens. userTextForError picks the text to show for an error, in a fixed
 * order of preference, and presentError shows it in an alert with an OK button. The other
 * functions walk the view-controller chain. They pop to the entry below a screen's stack entry,
 * close a presentation, tell whether a screen or any ancestor is leaving, dismiss popups, and find
 * the first ancestor that passes a test.
 */
#include "Classes/UX/Views/ZMViewControllerHelpers.h"

#include "Classes/UX/Views/ZMAlertView.h"
#include "Platform/interface/PopupPresenter.h"
#include "Platform/ui/NavigationController.h"

#include <algorithm>
#include <cctype>
#include <map>

using platform::foundation::Error;
using platform::ui::NavigationController;
using platform::ui::ViewController;

namespace {

// Domains of the platform's own operations. The REST client and its managers put the text to
// show in the domain, which is a sentence, not an identifier like these.
bool isPlatformDomain(const std::string& domain)
{
    // An empty domain has no text to show, so it counts as a platform domain.
    if (domain.empty())
        return true;
    static const char* const known[] = { "NSURLErrorDomain", "NSCocoaErrorDomain", "NSPOSIXErrorDomain", "NSOSStatusErrorDomain",
        "kCLErrorDomain", "AVFoundationErrorDomain", "FontManagerErrorDomain" };
    if (std::find(std::begin(known), std::end(known), domain) != std::end(known))
        return true;
    if (domain.ends_with("ErrorDomain"))
        return true;
    // A reverse-DNS identifier ("com.stripe.lib"): no blanks, dotted, and not ending in a full stop.
    bool identifierCharacters = std::all_of(domain.begin(), domain.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '_' || c == '-';
    });
    auto dot = domain.find('.');
    return identifierCharacters && dot != std::string::npos && dot > 0 && domain.back() != '.';
}

std::string reasonPhrase(long status)
{
    static const std::map<long, const char*> phrases {
        { 300, "Multiple Choices" }, { 301, "Moved Permanently" }, { 302, "Found" }, { 304, "Not Modified" },
        { 400, "Bad Request" }, { 401, "Unauthorized" }, { 402, "Payment Required" }, { 403, "Forbidden" },
        { 404, "Not Found" }, { 405, "Method Not Allowed" }, { 408, "Request Timeout" }, { 409, "Conflict" },
        { 410, "Gone" }, { 413, "Payload Too Large" }, { 422, "Unprocessable Entity" }, { 429, "Too Many Requests" },
        { 500, "Internal Server Error" }, { 501, "Not Implemented" }, { 502, "Bad Gateway" },
        { 503, "Service Unavailable" }, { 504, "Gateway Timeout" },
    };
    auto it = phrases.find(status);
    // The phrase has a leading blank so callers can append it after the number. Example: 404 gives
    // " Not Found". An unlisted status gives an empty string, so 418 shows as "(HTTP 418)".
    return it == phrases.end() ? std::string {} : std::string(" ") + it->second;
}

std::string httpStatusText(long status)
{
    // 401 and 403 share one text, any status from 500 up gets the service text, and every other
    // status gets the general one.
    if (status == 401 || status == 403)
        return "You are not signed in or not allowed to do this (HTTP " + std::to_string(status) + reasonPhrase(status) + "). Please try again.";
    if (status >= 500)
        return "The service is having trouble right now (HTTP " + std::to_string(status) + reasonPhrase(status) + "). Please try again in a moment.";
    return "The service could not complete the request (HTTP " + std::to_string(status) + reasonPhrase(status) + "). Please try again.";
}

std::string urlErrorText(long code)
{
    switch (code) {
    case -999:
        return "The request was cancelled.";
    case -1001:
        return "The request timed out.";
    case -1003:
        return "A server with the specified hostname could not be found.";
    case -1004:
        return "Could not connect to the server.";
    case -1005:
        return "The network connection was lost.";
    case -1009:
        return "The Internet connection appears to be offline.";
    case -1200:
        return "An SSL error has occurred and a secure connection to the server cannot be made.";
    default:
        return {};
    }
}

}

std::string userTextForError(const Error& error)
{
    // Order of preference: a non-empty "message" in userInfo, then a non-platform domain, then a
    // non-empty localized description, then the texts built from URL-domain codes, and last the
    // error's own localizedDescription.
    if (auto* message = platform::foundation::objectForKeyNotNull(error.userInfo, "message"); message && message->is_string() && !message->get<std::string>().empty())
        return message->get<std::string>();
    if (!isPlatformDomain(error.domain))
        return error.domain;
    if (auto* description = platform::foundation::objectForKeyNotNull(error.userInfo, platform::foundation::LocalizedDescriptionKey);
        description && description->is_string() && !description->get<std::string>().empty())
        return description->get<std::string>();
    if (error.domain == platform::foundation::URLErrorDomain) {
        // URL-domain codes from 300 to 599 are read as HTTP statuses; example: 503 gives "(HTTP
        // 503 Service Unavailable)".
        if (error.code >= 300 && error.code <= 599)
            return httpStatusText(error.code);
        if (auto text = urlErrorText(error.code); !text.empty())
            return text;
    }
    return error.localizedDescription();
}

std::shared_ptr<ZMAlertView> presentError(ViewController& screen, const Error& error)
{
    return presentErrorMessage(screen, userTextForError(error));
}

std::shared_ptr<ZMAlertView> presentErrorMessage(ViewController&, const std::string& message)
{
    return ZMAlertView::presentAlertWithTitleMessageCancelButtonTitleButtonTitleActionCancelAction(
        std::string("Error"), message, std::nullopt, std::string("OK"), nullptr, nullptr);
}

void popViewController(ViewController& screen, bool animated)
{
    auto navigation = screen.navigationController();
    if (!navigation)
        return;
    // The stack entry that holds the screen (the screen itself, or the container it is in).
    auto holder = std::static_pointer_cast<ViewController>(screen.shared_from_this());
    // Climbs to the child of the navigation controller, so a screen inside a container pops its
    // container's entry.
    while (holder->parentViewController() && holder->parentViewController() != navigation)
        holder = holder->parentViewController();
    auto& stack = navigation->viewControllers();
    auto it = std::find(stack.begin(), stack.end(), holder);
    // Nothing happens when the holder is not on the stack or is its root. Example: in the stack
    // [A, B, C], a holder C pops to B.
    if (it == stack.end() || it == stack.begin())
        return;
    navigation->popToViewController(*(it - 1), animated);
}

void closeItsPresentation(ViewController& screen)
{
    // The presenter is read before the pop, then dismissed with animation after the pop, which is
    // not animated.
    auto presenter = screen.presentingViewController();
    popViewController(screen, false);
    if (presenter)
        presenter->dismissViewControllerAnimated(true);
}

bool isLeavingItsFlow(const ViewController& screen)
{
    if (screen.isMovingFromParentViewController() || screen.isBeingDismissed())
        return true;
    // A screen is also leaving when any container above it is moving away or being dismissed.
    for (auto holder = screen.parentViewController(); holder; holder = holder->parentViewController()) {
        if (holder->isMovingFromParentViewController() || holder->isBeingDismissed())
            return true;
    }
    return false;
}

void dismissIfPopupViewController(ViewController& screen)
{
    // Only a screen that has a popup presenter is dismissed; otherwise nothing happens.
    if (auto presenter = platform::interface::PopupPresenter::presenterOf(screen))
        platform::interface::PopupPresenter::dismissPopupViewController(presenter, true);
}

void dismissPopupViewController(ViewController& screen)
{
    auto self = std::static_pointer_cast<ViewController>(screen.shared_from_this());
    platform::interface::PopupPresenter::dismissPopupViewController(self, true);
}

std::shared_ptr<ViewController> ancestorViewControllerMatching(const ViewController& screen, const std::function<bool(const ViewController&)>& test)
{
    auto current = std::const_pointer_cast<ViewController>(std::static_pointer_cast<const ViewController>(screen.shared_from_this()));
    // The test is never applied to the screen itself. Each step goes to the parent, or to the
    // presenter when there is no parent. After 1024 steps the search gives up, which ends any loop
    // in the chain.
    for (int steps = 0; steps < 1024; ++steps) {
        auto next = current->parentViewController();
        if (!next)
            next = current->presentingViewController();
        if (!next)
            return nullptr;
        if (test(*next))
            return next;
        current = next;
    }
    return nullptr;
}
