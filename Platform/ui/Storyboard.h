#pragma once

#include "Platform/foundation/Bundle.h"
#include "Platform/foundation/Json.h"
#include "Platform/ui/ClassRegistry.h"
#include "Platform/ui/Segue.h"
#include "Platform/ui/ViewController.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

struct StoryboardSegue {
    std::string identifier;
    SegueKind kind { SegueKind::Push };
    std::string destination;        // scene id (push, modal, embed)
    std::string container;          // view id of the container view (embed)
    std::string action;             // unwind action name (unwind)
    bool animated { true };
    std::optional<ModalPresentationStyle> presentation;
};

struct StoryboardScene {
    std::string id;
    std::string className;
    std::optional<std::string> storyboardIdentifier;
    std::optional<std::string> rootViewController;
    std::vector<StoryboardSegue> segues;
    foundation::Json description;

    const StoryboardSegue* segue(const std::string& identifier) const;
};

// A storyboard: the screens of an app with their view trees, connections and segues, read from
// a JSON resource "<name>.storyboard" in a bundle. Platform/ui/README.md describes the format.
// Every fault of the file (unknown class, outlet, action, attribute, scene or segue destination;
// a duplicate id; scenes that hold themselves through navigation roots and embeds, or nest more
// than 64 deep) is found when the storyboard is loaded and throws StoryboardError; so do a
// missing file, JSON nested deeper than foundation::MaximumJsonDepth, an unknown identifier and,
// when a scene's view loads, an unknown property or a number out of its range.
class Storyboard : public Object {
    ZUMI_UI_OBJECT(Storyboard, Object)
public:
    // The storyboard "<name>.storyboard" of the bundle (the main bundle when none is given).
    static std::shared_ptr<Storyboard> storyboardWithName(const std::string& name, std::shared_ptr<foundation::Bundle> bundle = nullptr);
    // A storyboard from its JSON (tests); images come from the bundle when one is given.
    static std::shared_ptr<Storyboard> storyboardWithJson(const foundation::Json& json, std::string name = "storyboard", std::shared_ptr<foundation::Bundle> bundle = nullptr);

    const std::string& name() const { return m_name; }
    const std::shared_ptr<foundation::Bundle>& bundle() const { return m_bundle; }
    const std::vector<std::unique_ptr<StoryboardScene>>& scenes() const { return m_scenes; }

    std::shared_ptr<ViewController> instantiateInitialViewController();
    std::shared_ptr<ViewController> instantiateViewControllerWithIdentifier(const std::string& identifier);
    template<typename T>
    std::shared_ptr<T> instantiateViewControllerWithIdentifier(const std::string& identifier)
    {
        auto controller = instantiateViewControllerWithIdentifier(identifier);
        auto cast = std::dynamic_pointer_cast<T>(controller);
        if (!cast)
            throw StoryboardError("Storyboard '" + m_name + "': the scene '" + identifier + "' is a " + controller->className() + ", not a " + detail::typeName<T>());
        return cast;
    }

    // Used by view controllers.
    void loadViewOfScene(ViewController& controller, const StoryboardScene& scene);
    void performSegue(ViewController& source, const StoryboardScene& scene, const std::string& identifier, const std::shared_ptr<Object>& sender);

    Storyboard(std::string name, std::shared_ptr<foundation::Bundle> bundle);

private:
    void parse(const foundation::Json& json);
    void validate() const;
    const StoryboardScene* sceneWithId(const std::string& id) const;
    std::shared_ptr<ViewController> instantiateScene(const StoryboardScene& scene);

    std::string m_name;
    std::shared_ptr<foundation::Bundle> m_bundle;
    std::string m_initialScene;
    std::vector<std::unique_ptr<StoryboardScene>> m_scenes;
};

// The nearest screen that has the unwind action, searching from the source: the screens below it
// on its navigation stack, its parents, and then the screens that present it (from the one they
// show up). Nothing when no screen has it.
std::shared_ptr<ViewController> findUnwindDestination(const std::shared_ptr<ViewController>& source, const std::string& action);

}
