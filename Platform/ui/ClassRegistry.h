#pragma once

#include "Platform/foundation/Json.h"
#include "Platform/graphics/Color.h"
#include "Platform/ui/Object.h"

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace platform::ui {

class Segue;

// A fault of a storyboard or of its use: a file that cannot be read, an unknown class, scene,
// outlet, action, attribute or segue identifier. It says what is wrong and where.
class StoryboardError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// What the storyboard loader knows of a class: how to make one, and its outlets, outlet
// collections, actions, unwind actions and run-time attributes by name. Lookups walk up to the
// base classes, so a class registers only what it adds.
struct ClassInfo {
    using Factory = std::function<std::shared_ptr<Object>()>;
    using OutletSetter = std::function<void(Object& owner, const std::shared_ptr<Object>& value)>;
    using CollectionSetter = std::function<void(Object& owner, const std::vector<std::shared_ptr<Object>>& values)>;
    using ActionInvoker = std::function<void(Object& target, const std::shared_ptr<Object>& sender)>;
    using UnwindInvoker = std::function<void(Object& target, const std::shared_ptr<Segue>& segue)>;
    using AttributeSetter = std::function<void(Object& owner, const foundation::Json& value)>;

    std::string name;
    std::string superclassName;
    Factory make; // empty for a class that cannot be made by name
    std::map<std::string, OutletSetter> outlets;
    std::map<std::string, CollectionSetter> outletCollections;
    std::map<std::string, ActionInvoker> actions;
    std::map<std::string, UnwindInvoker> unwindActions;
    std::map<std::string, AttributeSetter> attributes;

    const ClassInfo* superclass() const;
    bool isKindOf(const std::string& className) const;
    const OutletSetter* outlet(const std::string& name) const;
    const CollectionSetter* outletCollection(const std::string& name) const;
    const ActionInvoker* action(const std::string& name) const;
    const UnwindInvoker* unwindAction(const std::string& name) const;
    const AttributeSetter* attribute(const std::string& name) const;
};

template<typename T>
class ClassBuilder;

// The classes the storyboard can build, by name. The classes of platform::ui are registered from
// the start; every other (the interface components, the kit's screens and views) registers
// itself with ZUMI_UI_REGISTER.
class ClassRegistry {
public:
    static ClassRegistry& shared();

    const ClassInfo* find(const std::string& name) const;
    bool isKindOf(const Object& object, const std::string& className) const;

    template<typename T>
    const ClassInfo& registerClass();

private:
    ClassRegistry();
    ClassInfo& add(std::string name, std::string superclassName, ClassInfo::Factory factory);
    void registerInterfaceClasses();

    mutable std::recursive_mutex m_mutex;
    std::map<std::string, std::unique_ptr<ClassInfo>> m_classes;
};

namespace detail {

template<typename V>
std::string typeName()
{
    if constexpr (requires { V::staticClassName(); })
        return V::staticClassName();
    else
        return typeid(V).name();
}

template<typename V>
std::shared_ptr<V> castOutlet(const std::shared_ptr<Object>& value, const std::string& outlet, const std::string& owner)
{
    if (!value)
        return nullptr;
    auto cast = std::dynamic_pointer_cast<V>(value);
    if (!cast)
        throw StoryboardError("The outlet '" + outlet + "' of " + owner + " takes " + typeName<V>() + ", not " + value->className());
    return cast;
}

template<typename V>
std::vector<std::shared_ptr<V>> castCollection(const std::vector<std::shared_ptr<Object>>& values, const std::string& outlet, const std::string& owner)
{
    std::vector<std::shared_ptr<V>> result;
    for (auto& value : values)
        result.push_back(castOutlet<V>(value, outlet, owner));
    return result;
}

[[noreturn]] void badAttribute(const std::string& attribute, const std::string& owner, const std::string& expected, const foundation::Json& value);

// A number from a storyboard as a whole number within [minimum, maximum]; nothing when it is no
// number, has a fraction or lies outside (checked before any conversion).
std::optional<long long> wholeNumber(const foundation::Json& value, long long minimum, long long maximum);

template<typename V>
V attributeValue(const foundation::Json& value, const std::string& attribute, const std::string& owner)
{
    if constexpr (std::is_same_v<V, foundation::Json>) {
        return value;
    } else if constexpr (std::is_same_v<V, bool>) {
        if (value.is_boolean())
            return value.get<bool>();
        if (value.is_number())
            return value.get<double>() != 0;
        badAttribute(attribute, owner, "a boolean", value);
    } else if constexpr (std::is_integral_v<V>) {
        constexpr long long lowest = std::is_signed_v<V> ? static_cast<long long>(std::numeric_limits<V>::min()) : 0;
        constexpr long long highest = std::cmp_greater(std::numeric_limits<V>::max(), std::numeric_limits<long long>::max())
            ? std::numeric_limits<long long>::max()
            : static_cast<long long>(std::numeric_limits<V>::max());
        if (auto number = wholeNumber(value, lowest, highest))
            return static_cast<V>(*number);
        badAttribute(attribute, owner, "a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest), value);
    } else if constexpr (std::is_floating_point_v<V>) {
        if (value.is_number())
            return value.get<V>();
        badAttribute(attribute, owner, "a number", value);
    } else if constexpr (std::is_same_v<V, std::string>) {
        if (value.is_string())
            return value.get<std::string>();
        badAttribute(attribute, owner, "a text", value);
    } else if constexpr (std::is_same_v<V, std::optional<std::string>>) {
        if (value.is_null())
            return std::nullopt;
        if (value.is_string())
            return value.get<std::string>();
        badAttribute(attribute, owner, "a text or null", value);
    } else if constexpr (std::is_same_v<V, graphics::Color> || std::is_same_v<V, std::optional<graphics::Color>>) {
        if constexpr (std::is_same_v<V, std::optional<graphics::Color>>) {
            if (value.is_null())
                return std::nullopt;
        }
        if (value.is_string()) {
            if (auto color = graphics::Color::fromCss(value.get<std::string>()))
                return *color;
        }
        badAttribute(attribute, owner, "a CSS colour text", value);
    } else {
        static_assert(sizeof(V) == 0, "no storyboard conversion for this attribute type");
    }
}

}

// Describes the outlets, actions and attributes of T to the registry. A class registers them in
// a static member `static void registerClass(platform::ui::ClassBuilder<T>&)`:
//
//     class ZMWaitViewController : public platform::ui::ViewController {
//         ZUMI_UI_OBJECT(ZMWaitViewController, platform::ui::ViewController)
//     public:
//         static void registerClass(platform::ui::ClassBuilder<ZMWaitViewController>& c)
//         {
//             c.outlet("callToActionLabel", &ZMWaitViewController::m_callToActionLabel)
//                 .action("cancelCall:", &ZMWaitViewController::cancelCall)
//                 .unwindAction("unwindToWaitAndPresentMissedCall:", &ZMWaitViewController::unwindToWaitAndPresentMissedCall)
//                 .attribute("permissionsGranted", &ZMWaitViewController::setPermissionsGranted);
//         }
//     };
//     // in ZMWaitViewController.cpp:
//     ZUMI_UI_REGISTER(ZMWaitViewController)
//
// Outlets are members (std::shared_ptr or std::weak_ptr of the outlet's type) or setters taking
// a std::shared_ptr; collections are std::vector members or setters. Actions take nothing or the
// sender (a std::shared_ptr of any interface type; it is null when the sender is of another type).
// Attributes are members or setters of bool, integers, double, std::string, std::optional<std::string>,
// Color or Json.
template<typename T>
class ClassBuilder {
public:
    explicit ClassBuilder(ClassInfo& info)
        : m_info(info)
    {
    }

    template<typename C, typename V>
        requires std::is_base_of_v<C, T>
    ClassBuilder& outlet(const std::string& name, std::shared_ptr<V> C::*member)
    {
        m_info.outlets[name] = [member, name](Object& owner, const std::shared_ptr<Object>& value) {
            static_cast<T&>(owner).*member = detail::castOutlet<V>(value, name, owner.className());
        };
        return *this;
    }

    template<typename C, typename V>
        requires std::is_base_of_v<C, T>
    ClassBuilder& outlet(const std::string& name, std::weak_ptr<V> C::*member)
    {
        m_info.outlets[name] = [member, name](Object& owner, const std::shared_ptr<Object>& value) {
            static_cast<T&>(owner).*member = detail::castOutlet<V>(value, name, owner.className());
        };
        return *this;
    }

    template<typename C, typename V>
        requires std::is_base_of_v<C, T>
    ClassBuilder& outlet(const std::string& name, void (C::*setter)(std::shared_ptr<V>))
    {
        m_info.outlets[name] = [setter, name](Object& owner, const std::shared_ptr<Object>& value) {
            (static_cast<T&>(owner).*setter)(detail::castOutlet<V>(value, name, owner.className()));
        };
        return *this;
    }

    template<typename C, typename V>
        requires std::is_base_of_v<C, T>
    ClassBuilder& outlet(const std::string& name, void (C::*setter)(const std::shared_ptr<V>&))
    {
        m_info.outlets[name] = [setter, name](Object& owner, const std::shared_ptr<Object>& value) {
            (static_cast<T&>(owner).*setter)(detail::castOutlet<V>(value, name, owner.className()));
        };
        return *this;
    }

    template<typename C, typename V>
        requires std::is_base_of_v<C, T>
    ClassBuilder& outletCollection(const std::string& name, std::vector<std::shared_ptr<V>> C::*member)
    {
        m_info.outletCollections[name] = [member, name](Object& owner, const std::vector<std::shared_ptr<Object>>& values) {
            static_cast<T&>(owner).*member = detail::castCollection<V>(values, name, owner.className());
        };
        return *this;
    }

    template<typename C, typename V>
        requires std::is_base_of_v<C, T>
    ClassBuilder& outletCollection(const std::string& name, std::vector<std::weak_ptr<V>> C::*member)
    {
        m_info.outletCollections[name] = [member, name](Object& owner, const std::vector<std::shared_ptr<Object>>& values) {
            auto strong = detail::castCollection<V>(values, name, owner.className());
            static_cast<T&>(owner).*member = std::vector<std::weak_ptr<V>>(strong.begin(), strong.end());
        };
        return *this;
    }

    template<typename C, typename V>
        requires std::is_base_of_v<C, T>
    ClassBuilder& outletCollection(const std::string& name, void (C::*setter)(std::vector<std::shared_ptr<V>>))
    {
        m_info.outletCollections[name] = [setter, name](Object& owner, const std::vector<std::shared_ptr<Object>>& values) {
            (static_cast<T&>(owner).*setter)(detail::castCollection<V>(values, name, owner.className()));
        };
        return *this;
    }

    template<typename C, typename V>
        requires std::is_base_of_v<C, T>
    ClassBuilder& outletCollection(const std::string& name, void (C::*setter)(const std::vector<std::shared_ptr<V>>&))
    {
        m_info.outletCollections[name] = [setter, name](Object& owner, const std::vector<std::shared_ptr<Object>>& values) {
            (static_cast<T&>(owner).*setter)(detail::castCollection<V>(values, name, owner.className()));
        };
        return *this;
    }

    template<typename C>
        requires std::is_base_of_v<C, T>
    ClassBuilder& action(const std::string& name, void (C::*fn)())
    {
        m_info.actions[name] = [fn](Object& target, const std::shared_ptr<Object>&) { (static_cast<T&>(target).*fn)(); };
        return *this;
    }

    template<typename C, typename S>
        requires std::is_base_of_v<C, T>
    ClassBuilder& action(const std::string& name, void (C::*fn)(std::shared_ptr<S>))
    {
        m_info.actions[name] = [fn](Object& target, const std::shared_ptr<Object>& sender) {
            (static_cast<T&>(target).*fn)(std::dynamic_pointer_cast<S>(sender));
        };
        return *this;
    }

    template<typename C, typename S>
        requires std::is_base_of_v<C, T>
    ClassBuilder& action(const std::string& name, void (C::*fn)(const std::shared_ptr<S>&))
    {
        m_info.actions[name] = [fn](Object& target, const std::shared_ptr<Object>& sender) {
            (static_cast<T&>(target).*fn)(std::dynamic_pointer_cast<S>(sender));
        };
        return *this;
    }

    template<typename C>
        requires std::is_base_of_v<C, T>
    ClassBuilder& unwindAction(const std::string& name, void (C::*fn)(const std::shared_ptr<Segue>&))
    {
        m_info.unwindActions[name] = [fn](Object& target, const std::shared_ptr<Segue>& segue) { (static_cast<T&>(target).*fn)(segue); };
        return *this;
    }

    template<typename C>
        requires std::is_base_of_v<C, T>
    ClassBuilder& unwindAction(const std::string& name, void (C::*fn)(std::shared_ptr<Segue>))
    {
        m_info.unwindActions[name] = [fn](Object& target, const std::shared_ptr<Segue>& segue) { (static_cast<T&>(target).*fn)(segue); };
        return *this;
    }

    template<typename C, typename A>
        requires std::is_base_of_v<C, T>
    ClassBuilder& attribute(const std::string& name, void (C::*setter)(A))
    {
        using V = std::remove_cvref_t<A>;
        m_info.attributes[name] = [setter, name](Object& owner, const foundation::Json& value) {
            (static_cast<T&>(owner).*setter)(detail::attributeValue<V>(value, name, owner.className()));
        };
        return *this;
    }

    template<typename C, typename A>
        requires(std::is_base_of_v<C, T> && !std::is_member_function_pointer_v<A C::*>)
    ClassBuilder& attribute(const std::string& name, A C::*member)
    {
        m_info.attributes[name] = [member, name](Object& owner, const foundation::Json& value) {
            static_cast<T&>(owner).*member = detail::attributeValue<A>(value, name, owner.className());
        };
        return *this;
    }

    // An action written as a function of the target and the sender.
    ClassBuilder& action(const std::string& name, std::function<void(T&, const std::shared_ptr<Object>& sender)> fn)
    {
        m_info.actions[name] = [fn = std::move(fn)](Object& target, const std::shared_ptr<Object>& sender) { fn(static_cast<T&>(target), sender); };
        return *this;
    }

private:
    ClassInfo& m_info;
};

template<typename T>
const ClassInfo& ClassRegistry::registerClass()
{
    static_assert(std::is_same_v<typename T::Self, T>, "the class must name itself with ZUMI_UI_OBJECT");
    std::lock_guard lock(m_mutex);
    ClassInfo::Factory factory;
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
        factory = [] { return std::static_pointer_cast<Object>(std::make_shared<T>()); };
    auto& info = add(T::staticClassName(), T::Super::staticClassName(), std::move(factory));
    if constexpr (requires(ClassBuilder<T>& builder) { T::registerClass(builder); }) {
        ClassBuilder<T> builder(info);
        T::registerClass(builder);
    }
    return info;
}

template<typename T>
struct Registrar {
    Registrar() { ClassRegistry::shared().registerClass<T>(); }
};

}

// Registers a class of the kit with the storyboard loader, at program start. Put it in the class's
// .cpp file. A program must link that file (static libraries drop files nothing refers to).
#define ZUMI_UI_REGISTER(ClassName) \
    static const ::platform::ui::Registrar<ClassName> zumiUiRegistrar_##ClassName {};
