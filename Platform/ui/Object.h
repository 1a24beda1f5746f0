#pragma once

#include <any>
#include <map>
#include <memory>
#include <string>

namespace platform::ui {

class StoryboardDecoder;

// The base of the interface's objects (views, view controllers, gesture recognisers, layout
// constraints, segues). Objects are always made as shared objects (std::make_shared), since they
// hand out shared references to themselves.
//
// A class that the storyboard may build by name puts ZUMI_UI_OBJECT(Class, Base) at the top of
// its body and registers itself (see ClassRegistry.h).
class Object : public std::enable_shared_from_this<Object> {
public:
    using Self = Object;
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    static const char* staticClassName() { return "Object"; }
    // The class's name exactly as declared.
    virtual std::string className() const { return "Object"; }

    // The id that the storyboard gave the object; empty for objects made in code.
    const std::string& storyboardId() const { return m_storyboardId; }
    void setStoryboardId(std::string id) { m_storyboardId = std::move(id); }

    // Values that other code attaches to an object for its own use, by key.
    void setAssociatedValue(const std::string& key, std::any value);
    const std::any* associatedValue(const std::string& key) const;
    template<typename T>
    const T* associatedValueAs(const std::string& key) const
    {
        auto* value = associatedValue(key);
        return value ? std::any_cast<T>(value) : nullptr;
    }

    // Creation from a storyboard, in this order: the object is made with its default
    // constructor; its standard properties are decoded (decodeStoryboardProperties, through the
    // ordinary setters); initFromStoryboard() runs; the run-time attributes are set; the outlets
    // are connected; awakeFromNib() runs.
    virtual void decodeStoryboardProperties(StoryboardDecoder&) { }
    virtual void initFromStoryboard() { }
    virtual void awakeFromNib() { }

protected:
    template<typename T>
    std::shared_ptr<T> sharedAs() { return std::static_pointer_cast<T>(shared_from_this()); }
    template<typename T>
    std::shared_ptr<const T> sharedAs() const { return std::static_pointer_cast<const T>(shared_from_this()); }

private:
    std::string m_storyboardId;
    std::map<std::string, std::any> m_associated;
};

}

// The members that name a class of the interface: its name, its base, and the hooks the class
// registry reads. Put it first in the class body.
#define ZUMI_UI_OBJECT(ClassName, BaseName)                       \
public:                                                          \
    using Self = ClassName;                                      \
    using Super = BaseName;                                      \
    static const char* staticClassName() { return #ClassName; }  \
    std::string className() const override { return #ClassName; }
