#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace platform::dispatch {

// A member function bound to an owner held weakly: the callable does nothing once the owner has
// gone, and while the member runs it keeps the owner alive, so the owner may let go of itself
// (or of the timer that called it) from inside. What a screen or a manager hands to its timers:
//
//     m_retryTimer.start(5s, bindWeak(weak_from_this(), &ZMPusherManager::reconnectPusherIfNeeded));
//
// Arguments given after the member come first in each call; the call's own arguments follow. The
// callable is copyable (a std::function may hold it) and returns nothing. Main thread only, like
// what it runs.
template<typename T, typename Method, typename... Bound>
    requires std::is_member_function_pointer_v<Method>
auto bindWeak(std::weak_ptr<T> owner, Method method, Bound&&... bound)
{
    return [owner = std::move(owner), method, ... bound = std::forward<Bound>(bound)](auto&&... arguments) {
        if (auto self = owner.lock())
            std::invoke(method, *self, bound..., std::forward<decltype(arguments)>(arguments)...);
    };
}

template<typename T, typename Method, typename... Bound>
    requires std::is_member_function_pointer_v<Method>
auto bindWeak(const std::shared_ptr<T>& owner, Method method, Bound&&... bound)
{
    return bindWeak(std::weak_ptr<T>(owner), method, std::forward<Bound>(bound)...);
}

}
