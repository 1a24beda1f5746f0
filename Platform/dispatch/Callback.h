#pragma once

#include <cassert>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace platform::dispatch {

template<typename Signature>
class OnceCallback;

namespace detail {

template<typename T>
struct IsOnceCallback : std::false_type { };
template<typename Signature>
struct IsOnceCallback<OnceCallback<Signature>> : std::true_type { };

// Callables that can be empty: an empty one makes an empty callback.
template<typename T>
constexpr bool canBeEmpty = std::is_pointer_v<T> || std::is_member_pointer_v<T>;
template<typename Signature>
constexpr bool canBeEmpty<std::function<Signature>> = true;

}

// A callback with one owner that runs at most once: a completion, a task for a queue, an answer
// from another thread. It is move-only and runs by an rvalue call, which empties it:
//
//     void fetch(OnceCallback<void(int)> completion)
//     {
//         queue.async([completion = std::move(completion)]() mutable { std::move(completion)(42); });
//     }
//
// So what it captures is released on the thread that ran it (or where its one owner let it go),
// never in a copy left behind on the thread that handed it on. Any callable converts to it; an
// empty std::function or a null function pointer makes an empty callback.
template<typename R, typename... Args>
class OnceCallback<R(Args...)> {
public:
    OnceCallback() = default;
    OnceCallback(std::nullptr_t) { }

    template<typename F>
        requires(!detail::IsOnceCallback<std::remove_cvref_t<F>>::value && std::is_invocable_r_v<R, std::decay_t<F>&, Args...>)
    OnceCallback(F&& function)
    {
        using Function = std::decay_t<F>;
        if constexpr (detail::canBeEmpty<Function>) {
            if (!function)
                return;
        }
        m_holder = std::make_unique<Holder<Function>>(std::forward<F>(function));
    }

    OnceCallback(OnceCallback&&) noexcept = default;
    OnceCallback& operator=(OnceCallback&&) noexcept = default;
    OnceCallback(const OnceCallback&) = delete;
    OnceCallback& operator=(const OnceCallback&) = delete;
    OnceCallback& operator=(std::nullptr_t)
    {
        m_holder.reset();
        return *this;
    }

    explicit operator bool() const { return m_holder != nullptr; }

    // Runs the callback and leaves it empty; what it captured is released before this returns.
    R operator()(Args... args) &&
    {
        assert(m_holder && "an empty or already run OnceCallback was run");
        auto holder = std::move(m_holder);
        return holder->run(std::forward<Args>(args)...);
    }

private:
    struct Callable {
        virtual ~Callable() = default;
        virtual R run(Args&&... args) = 0;
    };

    template<typename Function>
    struct Holder final : Callable {
        template<typename F>
        explicit Holder(F&& f)
            : function(std::forward<F>(f))
        {
        }
        R run(Args&&... args) override { return std::invoke(function, std::forward<Args>(args)...); }
        Function function;
    };

    std::unique_ptr<Callable> m_holder;
};

}
