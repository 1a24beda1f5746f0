/*
 * Implements the registry of classes a storyboard can build and the lookups on their ClassInfo.
 * Each ClassInfo names its superclass as a string and resolves it through the shared registry on
 * demand, so isKindOf and the outlet, action and attribute lookups walk up from the class, and the
 * nearest class's entry wins. The registry is created on first use with the platform's classes
 * plus the delegate and data-source outlets of text fields, text views and picker views.
 * wholeNumber and badAttribute back the attribute conversions declared in the header.
 */
#include "Platform/ui/ClassRegistry.h"

#include "Platform/ui/ActivityIndicatorView.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/GestureRecognizer.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/LayoutConstraint.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/PickerView.h"
#include "Platform/ui/ScrollView.h"
#include "Platform/ui/TextField.h"
#include "Platform/ui/TextView.h"
#include "Platform/ui/ViewController.h"

#include <cmath>

namespace platform::ui {

namespace detail {

std::optional<long long> wholeNumber(const foundation::Json& value, long long minimum, long long maximum)
{
    long long number = 0;
    if (value.is_number_unsigned()) {
        auto unsignedNumber = value.get<unsigned long long>();
        // Unsigned numbers above the long long maximum are rejected before the cast, so 2^64-1
        // never wraps to -1.
        if (unsignedNumber > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
            return std::nullopt;
        number = static_cast<long long>(unsignedNumber);
    } else if (value.is_number_integer()) {
        number = value.get<long long>();
    } else if (value.is_number_float()) {
        double real = value.get<double>();
        // 2^63 is the first double past the integers; anything from there on cannot convert.
        if (!std::isfinite(real) || real != std::floor(real) || real < -9223372036854775808.0 || real >= 9223372036854775808.0)
            return std::nullopt;
        number = static_cast<long long>(real);
    } else {
        return std::nullopt;
    }
    // The range is applied last to the converted number, so 300 against [0, 255] gives nothing.
    if (number < minimum || number > maximum)
        return std::nullopt;
    return number;
}

void badAttribute(const std::string& attribute, const std::string& owner, const std::string& expected, const foundation::Json& value)
{
    // Always throws, and the message quotes the JSON text of the rejected value, as in ...must be
    // a boolean, not "yes".
    throw StoryboardError("the attribute '" + attribute + "' of " + owner + " must be " + expected + ", not " + value.dump());
}

}

const ClassInfo* ClassInfo::superclass() const
{
    // An empty or self-naming superclass ends the chain, and a name that is not registered also
    // ends it because find returns null.
    if (superclassName.empty() || superclassName == name)
        return nullptr;
    return ClassRegistry::shared().find(superclassName);
}

bool ClassInfo::isKindOf(const std::string& className) const
{
    for (auto* info = this; info; info = info->superclass()) {
        if (info->name == className)
            return true;
    }
    // Every class counts as an Object, even when its chain is cut short by an unregistered
    // superclass.
    return className == "Object";
}

namespace {
template<typename Map>
const typename Map::mapped_type* lookUp(const ClassInfo* info, Map ClassInfo::*table, const std::string& name)
{
    // The nearest class is searched first, so a subclass entry shadows a base entry with the same
    // name.
    for (; info; info = info->superclass()) {
        auto& map = info->*table;
        if (auto it = map.find(name); it != map.end())
            return &it->second;
    }
    return nullptr;
}
}

const ClassInfo::OutletSetter* ClassInfo::outlet(const std::string& name) const { return lookUp(this, &ClassInfo::outlets, name); }
const ClassInfo::CollectionSetter* ClassInfo::outletCollection(const std::string& name) const { return lookUp(this, &ClassInfo::outletCollections, name); }
const ClassInfo::ActionInvoker* ClassInfo::action(const std::string& name) const { return lookUp(this, &ClassInfo::actions, name); }
const ClassInfo::UnwindInvoker* ClassInfo::unwindAction(const std::string& name) const { return lookUp(this, &ClassInfo::unwindActions, name); }
const ClassInfo::AttributeSetter* ClassInfo::attribute(const std::string& name) const { return lookUp(this, &ClassInfo::attributes, name); }

ClassRegistry& ClassRegistry::shared()
{
    // Built once and never freed; its constructor registers the platform classes before the first
    // caller sees it.
    static auto* registry = new ClassRegistry;
    return *registry;
}

ClassRegistry::ClassRegistry()
{
    registerInterfaceClasses();
}

const ClassInfo* ClassRegistry::find(const std::string& name) const
{
    // The mutex is recursive because registerClass holds it while calling add, which locks it
    // again.
    std::lock_guard lock(m_mutex);
    auto it = m_classes.find(name);
    return it == m_classes.end() ? nullptr : it->second.get();
}

bool ClassRegistry::isKindOf(const Object& object, const std::string& className) const
{
    // An object whose class name is not registered is of no kind, not even Object.
    auto* info = find(object.className());
    return info && info->isKindOf(className);
}

ClassInfo& ClassRegistry::add(std::string name, std::string superclassName, ClassInfo::Factory factory)
{
    std::lock_guard lock(m_mutex);
    auto& slot = m_classes[name];
    // A repeated add keeps the first info and its factory and ignores the new arguments, so
    // registering a class twice only reruns its builder on the same info.
    if (!slot) {
        slot = std::make_unique<ClassInfo>();
        slot->name = std::move(name);
        slot->superclassName = std::move(superclassName);
        slot->make = std::move(factory);
    }
    return *slot;
}

void ClassRegistry::registerInterfaceClasses()
{
    // Object and Responder have no factory, so they cannot be built by name; Object's empty
    // superclass ends every chain.
    add("Object", "", nullptr);
    add("Responder", "Object", nullptr);
    registerClass<View>();
    registerClass<Control>();
    registerClass<Label>();
    registerClass<Button>();
    registerClass<TextField>();
    registerClass<TextView>();
    registerClass<ScrollView>();
    registerClass<ImageView>();
    registerClass<ActivityIndicatorView>();
    registerClass<PickerView>();
    registerClass<GestureRecognizer>();
    registerClass<TapGestureRecognizer>();
    registerClass<LayoutConstraint>();
    registerClass<ViewController>();
    registerClass<NavigationController>();

    // The outlets the platform's own classes offer to a storyboard: delegates and data sources.
    auto& textField = *m_classes["TextField"];
    ClassBuilder<TextField>(textField).outlet("delegate", &TextField::setDelegate);
    ClassBuilder<TextView>(*m_classes["TextView"]).outlet("delegate", &TextView::setDelegate);
    ClassBuilder<PickerView>(*m_classes["PickerView"])
        .outlet("dataSource", &PickerView::setDataSource)
        .outlet("delegate", &PickerView::setDelegate);
}

}
