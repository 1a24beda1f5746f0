/*
 * Loads storyboards written as JSON and turns their scenes into live screens. A storyboard is read
 * from its bundle and parsed into scenes and segues by StoryboardParser. It is then checked as a
 * whole: classes, attributes, outlets, actions, references and how deep scenes nest. Only after
 * that is any object made. instantiateScene makes a scene's controller through ClassRegistry, and
 * for a navigation scene makes its root scene too. Later, loadViewOfScene has SceneLoader build
 * the view tree, connect outlets and wire actions, then embeds child scenes. performSegue either
 * makes a destination and pushes or presents it, or unwinds by searching parents, navigation
 * stacks and presenters. The loading and segue code looks up the registry and maps without
 * checking the result, and relies on validate having passed.
 */
#include "Platform/ui/Storyboard.h"

#include "Platform/foundation/JsonParsing.h"
#include "Platform/foundation/Log.h"
#include "Platform/ui/Control.h"
#include "Platform/ui/GestureRecognizer.h"
#include "Platform/ui/LayoutConstraint.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/StoryboardDecoder.h"
#include "Platform/ui/View.h"

#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace platform::ui {

using foundation::Json;

namespace {

// Keys that shape a view or object node rather than set its properties. Each is taken from the
// decoder before the class decodes its own properties.
const std::set<std::string> objectStructuralKeys { "id", "class", "attributes", "outlets", "actions", "gestures", "constraints", "subviews", "item" };
// The same for a scene node, whose view, objects and segues are handled by this file, not by the
// controller's decoder.
const std::set<std::string> sceneStructuralKeys { "id", "class", "storyboardIdentifier", "attributes", "outlets", "view", "segues", "objects", "rootViewController" };

// Turns an event name into its control event bits. An unknown name gives nothing, and checkNode
// reports that as an error, so wireActions can dereference the result.
std::optional<unsigned> eventNamed(const std::string& name)
{
    static const std::map<std::string, unsigned> events {
        { "touchDown", ControlEventTouchDown },
        { "touchUpInside", ControlEventTouchUpInside },
        { "touchCancel", ControlEventTouchCancel },
        { "valueChanged", ControlEventValueChanged },
        { "editingDidBegin", ControlEventEditingDidBegin },
        { "editingChanged", ControlEventEditingChanged },
        { "editingDidEnd", ControlEventEditingDidEnd },
        { "editingDidEndOnExit", ControlEventEditingDidEndOnExit },
    };
    auto it = events.find(name);
    if (it == events.end())
        return std::nullopt;
    return it->second;
}

// A missing key, a value that is not a string, or a node that is not an object all give the
// fallback. So {"id": 5} reads as an empty id.
std::string text(const Json& object, const char* key, const std::string& fallback = {})
{
    if (object.is_object() && object.contains(key) && object[key].is_string())
        return object[key].get<std::string>();
    return fallback;
}

// Points into the node instead of copying it. The pointer lives as long as the Json does. It is
// null when the node is not an object or has no such key.
const Json* member(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Reads the scenes and segues of the file, one named step each. Every fault throws StoryboardError.
class StoryboardParser {
public:
    // Keeps only a reference to the name, so the string must outlive the parser. Storyboard::parse
    // passes its own member.
    explicit StoryboardParser(const std::string& name)
        : m_name(name)
    {
    }

    // Scenes are appended in file order. The initial scene stays empty when the key is absent or
    // not a string; validate checks that it exists.
    void run(const Json& json, std::string& initialScene, std::vector<std::unique_ptr<StoryboardScene>>& scenes)
    {
        checkTopLevel(json);
        initialScene = text(json, "initialScene");
        auto* list = member(json, "scenes");
        if (!list || !list->is_array())
            fail("\"scenes\" must be a list");
        for (auto& node : *list)
            scenes.push_back(scene(node));
    }

private:
    [[noreturn]] void fail(const std::string& message) const
    {
        throw StoryboardError("Storyboard '" + m_name + "': " + message);
    }

    // Only "initialScene" and "scenes" may appear at the top, so a misspelled key such as "scene"
    // fails instead of being ignored.
    void checkTopLevel(const Json& json) const
    {
        if (!json.is_object())
            fail("the file must hold a JSON object");
        for (auto& [key, value] : json.items()) {
            if (key != "initialScene" && key != "scenes")
                fail("unknown key \"" + key + "\"");
        }
    }

    // The whole node is kept as the description. The validator, the loader and instantiateScene
    // read views, objects and attributes from it later.
    std::unique_ptr<StoryboardScene> scene(const Json& node)
    {
        auto scene = std::make_unique<StoryboardScene>();
        readIdentity(node, *scene);
        // A key that is present sets the optional even when its value is not a string. It then
        // holds an empty id, which validate reports as a scene that does not exist.
        if (node.contains("rootViewController"))
            scene->rootViewController = text(node, "rootViewController");
        if (auto* segues = member(node, "segues")) {
            if (!segues->is_array())
                fail("\"segues\" of scene '" + scene->id + "' must be a list");
            // Segue ids need only be unique within one scene; two scenes may each have a segue
            // called "next".
            std::set<std::string> segueIds;
            for (auto& item : *segues)
                scene->segues.push_back(segue(item, *scene, segueIds));
        }
        scene->description = node;
        return scene;
    }

    // The scene's id and class, and the identifier it is instantiated by; each unique.
    void readIdentity(const Json& node, StoryboardScene& scene)
    {
        scene.id = text(node, "id");
        // A scene without "class" becomes a plain ViewController.
        scene.className = text(node, "class", "ViewController");
        if (scene.id.empty())
            fail("every scene needs an \"id\"");
        // m_ids spans all scenes read so far, so a repeated id fails on its second scene.
        if (!m_ids.insert(scene.id).second)
            fail("the scene id '" + scene.id + "' is used twice");
        // A present identifier must be a non-empty string. A non-string reads as empty and fails
        // here.
        if (node.contains("storyboardIdentifier")) {
            scene.storyboardIdentifier = text(node, "storyboardIdentifier");
            if (scene.storyboardIdentifier->empty() || !m_identifiers.insert(*scene.storyboardIdentifier).second)
                fail("the storyboard identifier of scene '" + scene.id + "' is empty or used twice");
        }
    }

    // Unknown keys fail, and "kind" defaults to push. The destination is not checked here;
    // validate checks it for every kind except unwind.
    StoryboardSegue segue(const Json& item, const StoryboardScene& scene, std::set<std::string>& segueIds) const
    {
        static const std::set<std::string> known { "id", "kind", "destination", "container", "action", "animated", "presentation" };
        for (auto& [key, value] : item.items()) {
            if (!known.contains(key))
                fail("unknown key \"" + key + "\" of a segue of scene '" + scene.id + "'");
        }
        StoryboardSegue segue;
        segue.identifier = text(item, "id");
        segue.kind = segueKind(text(item, "kind", "push"), scene);
        segue.destination = text(item, "destination");
        segue.container = text(item, "container");
        segue.action = text(item, "action");
        if (item.contains("animated")) {
            if (!item["animated"].is_boolean())
                fail("\"animated\" of a segue of scene '" + scene.id + "' must be true or false");
            segue.animated = item["animated"].get<bool>();
        }
        if (item.contains("presentation"))
            segue.presentation = presentation(text(item, "presentation"), scene);
        // Only embed segues may go without an id, because nothing triggers them by name.
        if (segue.identifier.empty() && segue.kind != SegueKind::Embed)
            fail("a segue of scene '" + scene.id + "' has no \"id\"");
        // Empty ids are not entered, so several id-less embed segues can live in one scene.
        if (!segue.identifier.empty() && !segueIds.insert(segue.identifier).second)
            fail("the segue id '" + segue.identifier + "' is used twice in scene '" + scene.id + "'");
        if (segue.kind == SegueKind::Unwind && segue.action.empty())
            fail("the unwind segue '" + segue.identifier + "' of scene '" + scene.id + "' needs an \"action\"");
        if (segue.kind == SegueKind::Embed && segue.container.empty())
            fail("an embed segue of scene '" + scene.id + "' needs a \"container\"");
        return segue;
    }

    // "show" is another name for push. fail never returns, so no return is needed after it.
    SegueKind segueKind(const std::string& kind, const StoryboardScene& scene) const
    {
        if (kind == "push" || kind == "show")
            return SegueKind::Push;
        if (kind == "modal")
            return SegueKind::Modal;
        if (kind == "embed")
            return SegueKind::Embed;
        if (kind == "unwind")
            return SegueKind::Unwind;
        fail("unknown segue kind '" + kind + "' in scene '" + scene.id + "'");
    }

    // Only these two presentation names are known; any other fails.
    ModalPresentationStyle presentation(const std::string& presentation, const StoryboardScene& scene) const
    {
        if (presentation == "fullScreen")
            return ModalPresentationStyle::FullScreen;
        if (presentation == "overFullScreen")
            return ModalPresentationStyle::OverFullScreen;
        fail("unknown presentation '" + presentation + "' in scene '" + scene.id + "'");
    }

    const std::string& m_name;
    // Scene ids of the whole file, used to catch duplicates.
    std::set<std::string> m_ids;
    // Storyboard identifiers of the whole file, which must also be unique.
    std::set<std::string> m_identifiers;
};

// How deep scenes may hold one another (a navigation controller its root, a screen what it
// embeds); instantiating and loading them goes one call deeper per level.
constexpr size_t kMaximumSceneNesting = 64;

// A chain of scenes that holds itself (as "a -> b -> a"), or that nests deeper than the maximum,
// through navigation roots and embeds; nothing when there is none. The scenes exist (validated
// before). Depth first, without recursion.
std::optional<std::string> sceneNestingFault(const std::vector<std::unique_ptr<StoryboardScene>>& scenes)
{
    // Every reference was checked before this runs, so byId.at below always finds its scene.
    std::map<std::string, const StoryboardScene*> byId;
    for (auto& scene : scenes)
        byId.emplace(scene->id, scene.get());
    // Only navigation roots and embed destinations count as children. Those are made as soon as
    // their holder is made or loads its view. Push and modal segues are made only when performed,
    // so they cannot loop at load time.
    auto held = [&](const StoryboardScene& scene) {
        std::vector<std::string> ids;
        if (scene.rootViewController)
            ids.push_back(*scene.rootViewController);
        for (auto& segue : scene.segues) {
            if (segue.kind == SegueKind::Embed)
                ids.push_back(segue.destination);
        }
        return ids;
    };
    // Open means the scene is on the current path; Done means it and everything below it has been
    // explored.
    enum class Mark { Open, Done };
    std::map<std::string, Mark> marks;
    // Levels from a scene down to its deepest held scene, counting itself. A scene that holds
    // nothing has depth 1.
    std::map<std::string, size_t> depth;
    // Frames replace recursion. next is the index of the child to visit next.
    struct Frame {
        const StoryboardScene* scene;
        std::vector<std::string> children;
        size_t next { 0 };
    };
    for (auto& start : scenes) {
        if (marks.contains(start->id))
            continue;
        std::vector<Frame> stack;
        stack.push_back({ start.get(), held(*start) });
        marks[start->id] = Mark::Open;
        while (!stack.empty()) {
            // The reference is used only before any push, because pushing may move the frames.
            auto& frame = stack.back();
            if (frame.next < frame.children.size()) {
                auto& child = frame.children[frame.next++];
                auto mark = marks.find(child);
                // Reaching a scene that is still open means the path returns to itself.
                if (mark != marks.end() && mark->second == Mark::Open) {
                    // The chain starts at the open frame of that scene. With the stack a, b and
                    // the child a, it reads "a -> b -> a".
                    std::string chain;
                    bool inCycle = false;
                    for (auto& open : stack) {
                        inCycle = inCycle || open.scene->id == child;
                        if (inCycle)
                            chain += open.scene->id + " -> ";
                    }
                    return "scenes lead back to themselves: " + chain + child;
                }
                // A Done child is skipped, because its depth is already recorded.
                if (mark == marks.end()) {
                    auto* scene = byId.at(child);
                    marks[child] = Mark::Open;
                    stack.push_back({ scene, held(*scene) });
                }
                continue;
            }
            // All children are finished here, so each has a depth. Example: navigation n has root
            // r, and r embeds e. Then e is 1, r is 2 and n is 3.
            size_t deepest = 0;
            for (auto& child : frame.children)
                deepest = std::max(deepest, depth[child]);
            depth[frame.scene->id] = deepest + 1;
            // A chain of 65 levels fails; 64 is still allowed.
            if (deepest + 1 > kMaximumSceneNesting)
                return "scenes nest more than " + std::to_string(kMaximumSceneNesting) + " deep through navigation roots and embeds";
            marks[frame.scene->id] = Mark::Done;
            stack.pop_back();
        }
    }
    return std::nullopt;
}

// The checks that need only the file: classes, names and references of one scene.
class SceneValidator {
public:
    // Checks one scene against the registry and its own ids, without making any object.
    SceneValidator(const Storyboard& storyboard, const StoryboardScene& scene)
        : m_storyboard(storyboard)
        , m_scene(scene)
    {
    }

    // The scene's own id is entered first with the controller's class, so outlets and action
    // targets can name the screen itself.
    void run()
    {
        m_classes[m_scene.id] = m_scene.className;
        // The root view defaults to the View class. Loose objects also default to View but need
        // only be some Object.
        if (auto* view = member(m_scene.description, "view"))
            collect(*view, "View", "View");
        if (auto* objects = member(m_scene.description, "objects")) {
            if (!objects->is_array())
                fail("\"objects\" must be a list");
            for (auto& node : *objects)
                collect(node, "View", "Object");
        }
        // The scene node is checked first, with isScene set, so that actions on it are rejected.
        checkNode(m_scene.description, m_scene.className, true);
        for (auto& [node, className] : m_nodes)
            checkNode(*node, className, false);
        for (auto& segue : m_scene.segues) {
            if (segue.kind == SegueKind::Embed) {
                auto it = m_classes.find(segue.container);
                // The container must be one of the scene's views or objects, not the scene itself.
                if (it == m_classes.end() || it->first == m_scene.id)
                    fail("the embed segue to '" + segue.destination + "' names the container view '" + segue.container + "', which the scene does not have");
            }
        }
    }

private:
    [[noreturn]] void fail(const std::string& message) const
    {
        throw StoryboardError("Storyboard '" + m_storyboard.name() + "', scene '" + m_scene.id + "': " + message);
    }

    // The class must be registered, be of the given kind, and be makeable by name. Those three
    // facts let build call info->make() without checks.
    const ClassInfo& classNamed(const std::string& name, const std::string& kind, const std::string& id) const
    {
        auto* info = ClassRegistry::shared().find(name);
        if (!info)
            fail("unknown class '" + name + "'" + (id.empty() ? "" : " of '" + id + "'"));
        if (!info->isKindOf(kind))
            fail("the class '" + name + "'" + (id.empty() ? "" : " of '" + id + "'") + " is not a " + kind);
        if (!info->make)
            fail("the class '" + name + "' cannot be made by name");
        return *info;
    }

    // Walks the node's subviews, gestures and constraints depth first, recording each node in that
    // order. Ids are unique per scene, including against the scene's own id. So a view with the
    // scene's id fails here.
    void collect(const Json& node, const std::string& defaultClass, const std::string& kind)
    {
        if (!node.is_object())
            fail("a view or object must be a JSON object");
        auto id = text(node, "id");
        auto className = text(node, "class", defaultClass);
        classNamed(className, kind, id);
        if (!id.empty()) {
            if (!m_classes.emplace(id, className).second)
                fail("the id '" + id + "' is used twice");
        }
        // These pointers point into the scene's description, which the scene owns and does not
        // change.
        m_nodes.emplace_back(&node, className);
        if (auto* subviews = member(node, "subviews")) {
            if (!subviews->is_array())
                fail("\"subviews\" of '" + id + "' must be a list");
            for (auto& subview : *subviews)
                collect(subview, "View", "View");
        }
        if (auto* gestures = member(node, "gestures")) {
            if (!gestures->is_array())
                fail("\"gestures\" of '" + id + "' must be a list");
            for (auto& gesture : *gestures)
                collect(gesture, "TapGestureRecognizer", "GestureRecognizer");
        }
        if (auto* constraints = member(node, "constraints")) {
            if (!constraints->is_array())
                fail("\"constraints\" of '" + id + "' must be a list");
            for (auto& constraint : *constraints)
                collect(constraint, "LayoutConstraint", "LayoutConstraint");
        }
    }

    // The value must be a string naming any id in the scene, including the scene's own.
    std::string reference(const Json& value, const std::string& what) const
    {
        if (!value.is_string())
            fail(what + " must name an object by its id");
        auto id = value.get<std::string>();
        if (!m_classes.contains(id))
            fail(what + " names '" + id + "', which the scene does not have");
        return id;
    }

    // Checks attributes, outlets, actions and a constraint's item against the class registered for
    // the node.
    void checkNode(const Json& node, const std::string& className, bool isScene)
    {
        auto id = isScene ? m_scene.id : text(node, "id");
        auto label = isScene ? "the scene" : "'" + (id.empty() ? className : id) + "'";
        // The lookup always finds a class here. Every className reaching this point passed
        // classNamed, or for the scene, validate's class check.
        auto& info = *ClassRegistry::shared().find(className);
        if (auto* attributes = member(node, "attributes")) {
            if (!attributes->is_object())
                fail("\"attributes\" of " + label + " must be an object");
            for (auto& [name, value] : attributes->items()) {
                if (!info.attribute(name))
                    fail("the class " + className + " of " + label + " has no attribute '" + name + "'");
            }
        }
        if (auto* outlets = member(node, "outlets")) {
            if (!outlets->is_object())
                fail("\"outlets\" of " + label + " must be an object");
            for (auto& [name, value] : outlets->items()) {
                // A list fills an outlet collection; anything else fills a single outlet.
                if (value.is_array()) {
                    if (!info.outletCollection(name))
                        fail("the class " + className + " of " + label + " has no outlet collection '" + name + "'");
                    for (auto& item : value)
                        reference(item, "the outlet collection '" + name + "' of " + label);
                } else {
                    if (!info.outlet(name))
                        fail("the class " + className + " of " + label + " has no outlet '" + name + "'");
                    // null is allowed and connects the outlet to nothing.
                    if (!value.is_null())
                        reference(value, "the outlet '" + name + "' of " + label);
                }
            }
        }
        if (auto* actions = member(node, "actions")) {
            // A screen sends no actions itself; its controls and recognisers do.
            if (isScene)
                fail("actions belong to the control or recogniser that sends them");
            if (!actions->is_array())
                fail("\"actions\" of " + label + " must be a list");
            bool isControl = info.isKindOf("Control");
            bool isRecognizer = info.isKindOf("GestureRecognizer");
            if (!isControl && !isRecognizer)
                fail(label + " is a " + className + ", which sends no actions");
            for (auto& action : *actions) {
                if (!action.is_object())
                    fail("an action of " + label + " must be an object");
                if (isControl) {
                    // Only controls have events. The default is touchUpInside, and the same
                    // default is used when wiring.
                    auto event = text(action, "event", "touchUpInside");
                    if (!eventNamed(event))
                        fail("unknown event '" + event + "' of " + label);
                }
                if (action.contains("segue")) {
                    auto segue = text(action, "segue");
                    // StoryboardScene::segue skips empty ids, so an id-less embed segue can never
                    // be triggered.
                    if (!m_scene.segue(segue))
                        fail(label + " triggers the segue '" + segue + "', which the scene does not have");
                    // A segue action needs no target or action method.
                    continue;
                }
                auto name = text(action, "action");
                if (name.empty())
                    fail("an action of " + label + " needs \"action\" or \"segue\"");
                // Without "target", the method is looked up on the scene's controller.
                auto target = action.contains("target") ? reference(action["target"], "the target of '" + name + "' of " + label) : m_scene.id;
                // The target is either a checked reference or the scene id, so at() always finds
                // it.
                auto& targetInfo = *ClassRegistry::shared().find(m_classes.at(target));
                if (!targetInfo.action(name))
                    fail("the class " + targetInfo.name + " of '" + target + "' has no action '" + name + "' (sent by " + label + ")");
            }
        }
        // A constraint's item must name an id of the scene.
        if (auto* item = member(node, "item"))
            reference(*item, "the item of " + label);
    }

    const Storyboard& m_storyboard;
    const StoryboardScene& m_scene;
    // Id to class name for every identified node of the scene, plus the scene's own entry.
    std::map<std::string, std::string> m_classes;
    // Every node collected, in depth-first order, with its class.
    std::vector<std::pair<const Json*, std::string>> m_nodes;
};

// Builds the view tree of one scene and connects it.
class SceneLoader {
public:
    // The controller must already be held by a shared_ptr, since shared_from_this is used. It is
    // filed under the scene id so outlets and action targets can name it.
    SceneLoader(Storyboard& storyboard, const StoryboardScene& scene, ViewController& controller)
        : m_storyboard(storyboard)
        , m_scene(scene)
        , m_controller(std::static_pointer_cast<ViewController>(controller.shared_from_this()))
    {
        m_objects[scene.id] = m_controller;
    }

    // Builds the whole tree first. Only then does it resolve constraint items, connect outlets,
    // wire actions and awake the objects. That lets a reference name an object built later.
    std::shared_ptr<View> load()
    {
        std::shared_ptr<View> root;
        if (auto* node = member(m_scene.description, "view"))
            root = buildView(*node);
        else
            root = std::make_shared<View>();
        // The root gets the main screen's bounds unless the view node gives its own "frame".
        if (!member(m_scene.description, "view") || !member(*member(m_scene.description, "view"), "frame"))
            root->setFrame(Screen::main().bounds());
        if (auto* objects = member(m_scene.description, "objects")) {
            for (auto& node : *objects) {
                // Loose objects may be views; only those get their gestures and constraints
                // attached.
                auto object = build(node, "View");
                if (auto view = std::dynamic_pointer_cast<View>(object))
                    addGesturesAndConstraints(node, view);
            }
        }
        // An empty item means the view that holds the constraint. A constraint under "card" with
        // no item therefore constrains "card".
        for (auto& [constraint, itemId, holder] : m_constraintItems)
            constraint->setItem(itemId.empty() ? holder : std::dynamic_pointer_cast<View>(m_objects.at(itemId)));
        // The screen's own outlets are connected first, so its outlet names are set before other
        // owners connect theirs.
        connect(m_scene.description, *m_controller);
        for (auto& [node, object] : m_created)
            connect(*node, *object);
        for (auto& [node, object] : m_created)
            wireActions(*node, object);
        // Awakes in creation order, parents before children, after every outlet and action is in
        // place. The controller itself is awoken in instantiateScene, not here.
        for (auto& [node, object] : m_created)
            object->awakeFromNib();
        return root;
    }

    // Built objects by id; loadViewOfScene finds embed containers here.
    const std::map<std::string, std::shared_ptr<Object>>& objects() const { return m_objects; }

private:
    // The location prefixed to every load error, naming the object when it has an id.
    std::string where(const std::string& id) const
    {
        return "Storyboard '" + m_storyboard.name() + "', scene '" + m_scene.id + "'" + (id.empty() ? "" : ", object '" + id + "'");
    }

    // The steps run in order: make, strip the structural keys, let the class decode, finish, init,
    // then apply attributes. Attributes therefore land on an initialised object.
    std::shared_ptr<Object> build(const Json& node, const char* defaultClass)
    {
        auto id = text(node, "id");
        auto className = text(node, "class", defaultClass);
        auto* info = ClassRegistry::shared().find(className);
        auto object = info->make();
        object->setStoryboardId(id);
        // Objects without an id cannot be referenced by outlets or actions.
        if (!id.empty())
            m_objects[id] = object;
        StoryboardDecoder decoder(node, where(id), m_storyboard.bundle());
        for (auto& key : objectStructuralKeys)
            decoder.take(key);
        object->decodeStoryboardProperties(decoder);
        decoder.finish();
        object->initFromStoryboard();
        applyAttributes(node, *object, *info, id);
        m_created.emplace_back(&node, object);
        return object;
    }

    // Each attribute setter exists, as checkNode ensured. A failing setter's error is rethrown
    // with the object's location.
    void applyAttributes(const Json& node, Object& object, const ClassInfo& info, const std::string& id)
    {
        auto* attributes = member(node, "attributes");
        if (!attributes)
            return;
        for (auto& [name, value] : attributes->items()) {
            try {
                (*info.attribute(name))(object, value);
            } catch (const StoryboardError& error) {
                throw StoryboardError(where(id) + ": " + error.what());
            }
        }
    }

    // Subviews are added before the view's own gestures and constraints are built.
    std::shared_ptr<View> buildView(const Json& node)
    {
        auto view = std::static_pointer_cast<View>(build(node, "View"));
        if (auto* subviews = member(node, "subviews")) {
            for (auto& subview : *subviews)
                view->addSubview(buildView(subview));
        }
        addGesturesAndConstraints(node, view);
        return view;
    }

    void addGesturesAndConstraints(const Json& node, const std::shared_ptr<View>& view)
    {
        if (auto* gestures = member(node, "gestures")) {
            for (auto& gesture : *gestures)
                view->addGestureRecognizer(std::static_pointer_cast<GestureRecognizer>(build(gesture, "TapGestureRecognizer")));
        }
        if (auto* constraints = member(node, "constraints")) {
            for (auto& constraintNode : *constraints) {
                auto constraint = std::static_pointer_cast<LayoutConstraint>(build(constraintNode, "LayoutConstraint"));
                view->addConstraint(constraint);
                // The item is kept by id and resolved in load once every object exists.
                m_constraintItems.emplace_back(constraint, text(constraintNode, "item"), view);
            }
        }
    }

    // Sets each outlet or outlet collection through the owner's registered setters. Ids were
    // checked, so at() finds them. Errors are rethrown with the owner's location.
    void connect(const Json& node, Object& owner)
    {
        auto* outlets = member(node, "outlets");
        if (!outlets)
            return;
        auto* info = ClassRegistry::shared().find(owner.className());
        if (!info)
            throw StoryboardError(where(owner.storyboardId()) + ": the class " + owner.className() + " is not registered");
        for (auto& [name, value] : outlets->items()) {
            try {
                if (value.is_array()) {
                    std::vector<std::shared_ptr<Object>> items;
                    for (auto& item : value)
                        items.push_back(m_objects.at(item.get<std::string>()));
                    (*info->outletCollection(name))(owner, items);
                    // Only the screen's own outlets name objects. A collection names its items by
                    // position, such as "buttons[0]".
                    if (&owner == m_controller.get()) {
                        for (size_t i = 0; i < items.size(); ++i)
                            nameOutlet(*items[i], name + "[" + std::to_string(i) + "]");
                    }
                } else {
                    auto* setter = info->outlet(name);
                    if (!setter)
                        throw StoryboardError("the class " + owner.className() + " has no outlet '" + name + "'");
                    // null connects the outlet to nothing, and nothing is named.
                    auto target = value.is_null() ? nullptr : m_objects.at(value.get<std::string>());
                    (*setter)(owner, target);
                    if (target && &owner == m_controller.get())
                        nameOutlet(*target, name);
                }
            } catch (const StoryboardError& error) {
                throw StoryboardError(where(owner.storyboardId()) + ": " + error.what());
            }
        }
    }

    // The screen's outlet that holds an object names it in snapshots and for the test driver.
    static void nameOutlet(Object& object, const std::string& name)
    {
        // The first name set is kept. An object held by two of the screen's outlets keeps the one
        // connected first.
        if (!object.associatedValue("storyboard.outlet"))
            object.setAssociatedValue("storyboard.outlet", name);
    }

    // Adds a target to the control or recogniser for each action. Segue actions go to the screen;
    // other actions go to the named target, or to the screen when none is given.
    void wireActions(const Json& node, const std::shared_ptr<Object>& sender)
    {
        auto* actions = member(node, "actions");
        if (!actions)
            return;
        auto control = std::dynamic_pointer_cast<Control>(sender);
        auto recognizer = std::dynamic_pointer_cast<GestureRecognizer>(sender);
        // The closures hold the screen weakly, so a sender does not keep its screen alive. Once
        // the screen is gone, the action does nothing.
        std::weak_ptr<ViewController> weakController = m_controller;
        for (auto& action : *actions) {
            // Checked by checkNode, so the dereference holds. Recognisers ignore the event.
            unsigned event = *eventNamed(text(action, "event", "touchUpInside"));
            if (action.contains("segue")) {
                auto identifier = text(action, "segue");
                auto perform = [weakController, identifier](const std::shared_ptr<Object>& from) {
                    if (auto controller = weakController.lock()) {
                        // The screen may still refuse the segue before it is performed.
                        if (controller->shouldPerformSegueWithIdentifier(identifier, from))
                            controller->performSegueWithIdentifier(identifier, from);
                    }
                };
                if (control)
                    control->addTarget(m_controller.get(), "segue:" + identifier, event, [perform](auto& from) { perform(from); });
                else if (recognizer)
                    recognizer->addTarget(m_controller.get(), "segue:" + identifier, [perform](auto& from) { perform(from); });
                continue;
            }
            auto name = text(action, "action");
            // The target defaults to the scene's own controller.
            auto target = m_objects.at(text(action, "target", m_scene.id));
            auto* info = ClassRegistry::shared().find(target->className());
            auto* invoker = info ? info->action(name) : nullptr;
            if (!invoker)
                throw StoryboardError(where(sender->storyboardId()) + ": the class " + target->className() + " has no action '" + name + "'");
            // The target is held weakly and the invoker by copy, so the closure does not outlive
            // the registry entry or keep the target alive.
            std::weak_ptr<Object> weakTarget = target;
            auto run = [weakTarget, invoke = *invoker](const std::shared_ptr<Object>& from) {
                if (auto target = weakTarget.lock())
                    invoke(*target, from);
            };
            if (control)
                control->addTarget(target.get(), name, event, [run](auto& from) { run(from); });
            else if (recognizer)
                recognizer->addTarget(target.get(), name, [run](auto& from) { run(from); });
        }
    }

    Storyboard& m_storyboard;
    const StoryboardScene& m_scene;
    std::shared_ptr<ViewController> m_controller;
    std::map<std::string, std::shared_ptr<Object>> m_objects;
    std::vector<std::pair<const Json*, std::shared_ptr<Object>>> m_created;
    std::vector<std::tuple<std::shared_ptr<LayoutConstraint>, std::string, std::shared_ptr<View>>> m_constraintItems;
};

// A screen in messages, as its class name in angle brackets.
std::string describe(const ViewController& controller)
{
    return "<" + controller.className() + ">";
}

// The screen that a screen shows at the end of its containers (a navigation stack's top, else
// its last child in its view).
std::shared_ptr<ViewController> visibleLeaf(std::shared_ptr<ViewController> controller)
{
    // Stops after 64 levels and returns the screen reached so far.
    for (int depth = 0; controller && depth < 64; ++depth) {
        if (auto navigation = std::dynamic_pointer_cast<NavigationController>(controller)) {
            auto top = navigation->topViewController();
            if (!top)
                return controller;
            controller = top;
            continue;
        }
        // The last child whose view lies inside this screen's view wins.
        std::shared_ptr<ViewController> shown;
        for (auto& child : controller->childViewControllers()) {
            auto view = child->viewIfLoaded();
            if (view && controller->viewIfLoaded() && view->isDescendantOfView(controller->viewIfLoaded().get()))
                shown = child;
        }
        if (!shown)
            return controller;
        controller = shown;
    }
    return controller;
}

// Returns to destination. It pops its navigation stack down to it, then dismisses anything
// presented over its root parent.
void unwind(const std::shared_ptr<ViewController>& destination, bool animated)
{
    auto context = destination->rootParent();
    bool dismissing = context->presentedViewController() != nullptr;
    // Climbs to the ancestor that sits directly in a navigation controller, or to the topmost
    // parent when there is none.
    std::shared_ptr<ViewController> holder = destination;
    while (holder->parentViewController() && !std::dynamic_pointer_cast<NavigationController>(holder->parentViewController()))
        holder = holder->parentViewController();
    if (auto navigation = std::dynamic_pointer_cast<NavigationController>(holder->parentViewController())) {
        if (navigation->topViewController() != holder)
            navigation->popToViewController(holder, animated && !dismissing);
    }
    if (dismissing)
        context->dismissViewControllerAnimated(animated);
}

}

// Linear search. Empty ids never match, so looking up "" finds no segue.
const StoryboardSegue* StoryboardScene::segue(const std::string& identifier) const
{
    for (auto& segue : segues) {
        if (!segue.identifier.empty() && segue.identifier == identifier)
            return &segue;
    }
    return nullptr;
}

Storyboard::Storyboard(std::string name, std::shared_ptr<foundation::Bundle> bundle)
    : m_name(std::move(name))
    , m_bundle(std::move(bundle))
{
}

// Without a bundle, the main bundle is searched for "<name>.storyboard".
std::shared_ptr<Storyboard> Storyboard::storyboardWithName(const std::string& name, std::shared_ptr<foundation::Bundle> bundle)
{
    if (!bundle)
        bundle = foundation::Bundle::main();
    auto path = bundle->pathForResource(name, "storyboard");
    if (!path)
        throw StoryboardError("Could not find a storyboard named '" + name + "' in bundle " + bundle->path().string());
    std::ifstream in(*path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    // A read that stopped short of end-of-file is an error.
    if (!in && !in.eof())
        throw StoryboardError("Could not read the storyboard '" + name + "' at " + path->string());
    auto json = foundation::parseJson(contents.str());
    // Invalid JSON and JSON nested past foundation::MaximumJsonDepth both land here.
    if (!json)
        throw StoryboardError("The storyboard '" + name + "' at " + path->string() + " is not valid JSON (or nests deeper than " + std::to_string(foundation::MaximumJsonDepth) + ")");
    return storyboardWithJson(*json, name, bundle);
}

// Either step throws StoryboardError, so only a parsed and validated storyboard is returned.
std::shared_ptr<Storyboard> Storyboard::storyboardWithJson(const Json& json, std::string name, std::shared_ptr<foundation::Bundle> bundle)
{
    auto storyboard = std::make_shared<Storyboard>(std::move(name), std::move(bundle));
    storyboard->parse(json);
    storyboard->validate();
    return storyboard;
}

void Storyboard::parse(const Json& json)
{
    StoryboardParser(m_name).run(json, m_initialScene, m_scenes);
}

// Checks every reference between scenes before SceneValidator runs on each scene. The nesting
// check runs last, because it needs every scene it reaches to exist.
void Storyboard::validate() const
{
    auto fail = [&](const std::string& message) { throw StoryboardError("Storyboard '" + m_name + "': " + message); };
    // A storyboard without an initial scene is allowed; instantiateInitialViewController then
    // throws.
    if (!m_initialScene.empty() && !sceneWithId(m_initialScene))
        fail("the initial scene '" + m_initialScene + "' does not exist");
    for (auto& scene : m_scenes) {
        auto* info = ClassRegistry::shared().find(scene->className);
        if (!info)
            fail("unknown class '" + scene->className + "' of scene '" + scene->id + "'");
        if (!info->isKindOf("ViewController") || !info->make)
            fail("the class '" + scene->className + "' of scene '" + scene->id + "' is not a view controller that can be made by name");
        if (scene->rootViewController) {
            if (!info->isKindOf("NavigationController"))
                fail("the scene '" + scene->id + "' has a root view controller but is no navigation controller");
            if (!sceneWithId(*scene->rootViewController))
                fail("the root view controller '" + *scene->rootViewController + "' of scene '" + scene->id + "' does not exist");
        }
        for (auto& segue : scene->segues) {
            // Unwind segues have no fixed destination; it is found when the segue is performed.
            if (segue.kind != SegueKind::Unwind && !sceneWithId(segue.destination))
                fail("the segue '" + segue.identifier + "' of scene '" + scene->id + "' leads to '" + segue.destination + "', which does not exist");
        }
        SceneValidator(*this, *scene).run();
    }
    if (auto fault = sceneNestingFault(m_scenes))
        fail(*fault);
}

// Ids are unique, so the first match is the only one.
const StoryboardScene* Storyboard::sceneWithId(const std::string& id) const
{
    for (auto& scene : m_scenes) {
        if (scene->id == id)
            return scene.get();
    }
    return nullptr;
}

// validate ensured a non-empty initial scene exists, so the dereference holds.
std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController()
{
    if (m_initialScene.empty())
        throw StoryboardError("Storyboard '" + m_name + "' has no initial scene");
    return instantiateScene(*sceneWithId(m_initialScene));
}

// Identifiers are unique, so at most one scene matches.
std::shared_ptr<ViewController> Storyboard::instantiateViewControllerWithIdentifier(const std::string& identifier)
{
    for (auto& scene : m_scenes) {
        if (scene->storyboardIdentifier && *scene->storyboardIdentifier == identifier)
            return instantiateScene(*scene);
    }
    throw StoryboardError("Storyboard '" + m_name + "' doesn't contain a view controller with identifier '" + identifier + "'");
}

// The controller's view is not built here; loadViewOfScene builds it later through the scene
// pointer. The scene is owned by this storyboard, which the controller is given a shared handle
// to.
std::shared_ptr<ViewController> Storyboard::instantiateScene(const StoryboardScene& scene)
{
    auto* info = ClassRegistry::shared().find(scene.className);
    auto controller = std::dynamic_pointer_cast<ViewController>(info->make());
    controller->setStoryboardId(scene.id);
    // sharedAs requires this storyboard to be held by a shared_ptr, as storyboardWithJson makes
    // it.
    controller->setStoryboardScene(sharedAs<Storyboard>(), &scene);
    StoryboardDecoder decoder(scene.description, "Storyboard '" + m_name + "', scene '" + scene.id + "'", m_bundle);
    for (auto& key : sceneStructuralKeys)
        decoder.take(key);
    controller->decodeStoryboardProperties(decoder);
    decoder.finish();
    controller->initFromStoryboard();
    // Attribute setters run after initFromStoryboard, as they do for views.
    if (auto* attributes = member(scene.description, "attributes")) {
        for (auto& [name, value] : attributes->items()) {
            try {
                (*info->attribute(name))(*controller, value);
            } catch (const StoryboardError& error) {
                throw StoryboardError("Storyboard '" + m_name + "', scene '" + scene.id + "': " + error.what());
            }
        }
    }
    if (scene.rootViewController) {
        // validate checked that a scene with a root is a NavigationController.
        auto navigation = std::static_pointer_cast<NavigationController>(controller);
        // Making the root recurses into its own root. The nesting check limits this to 64 levels
        // and rules out loops.
        navigation->setViewControllers({ instantiateScene(*sceneWithId(*scene.rootViewController)) });
    }
    // Called after the navigation stack is set, so awakeFromNib sees it.
    controller->awakeFromNib();
    return controller;
}

// Builds and sets the controller's view, then embeds a child scene for each embed segue, in segue
// order.
void Storyboard::loadViewOfScene(ViewController& controller, const StoryboardScene& scene)
{
    SceneLoader loader(*this, scene, controller);
    auto root = loader.load();
    controller.setView(root);
    auto self = std::static_pointer_cast<ViewController>(controller.shared_from_this());
    for (auto& segue : scene.segues) {
        if (segue.kind != SegueKind::Embed)
            continue;
        auto container = std::dynamic_pointer_cast<View>(loader.objects().at(segue.container));
        auto child = instantiateScene(*sceneWithId(segue.destination));
        // The screen prepares the embed segue before the child is added, with itself as the
        // sender.
        controller.prepareForSegue(std::make_shared<Segue>(segue.identifier, SegueKind::Embed, self, child), self);
        controller.addChildViewController(child);
        // Reading the child's view builds it, including the child's own embeds.
        auto childView = child->view();
        // The child fills its container's current bounds.
        childView->setFrame(container->bounds());
        container->addSubview(childView);
        child->didMoveToParentViewController(self);
    }
}

void Storyboard::performSegue(ViewController& source, const StoryboardScene& scene, const std::string& identifier, const std::shared_ptr<Object>& sender)
{
    auto* definition = scene.segue(identifier);
    if (!definition)
        throw StoryboardError("Receiver (" + describe(source) + ") has no segue with identifier '" + identifier + "'");
    auto self = std::static_pointer_cast<ViewController>(source.shared_from_this());
    switch (definition->kind) {
    // Embed segues run only while the view loads.
    case SegueKind::Embed:
        throw StoryboardError("Receiver (" + describe(source) + "): the segue '" + identifier + "' embeds its screen when the view loads and cannot be performed");
    case SegueKind::Unwind: {
        auto destination = findUnwindDestination(self, definition->action);
        // Finding no destination only logs a warning. Nothing is prepared, and nothing is popped
        // or dismissed.
        if (!destination) {
            foundation::log("Warning: no view controller above " + describe(source) + " answers the unwind action '" + definition->action + "' of segue '" + identifier + "'");
            return;
        }
        auto segue = std::make_shared<Segue>(identifier, SegueKind::Unwind, self, destination);
        source.prepareForSegue(segue, sender);
        auto* info = ClassRegistry::shared().find(destination->className());
        (*info->unwindAction(definition->action))(*destination, segue);
        unwind(destination, definition->animated);
        return;
    }
    case SegueKind::Push:
    case SegueKind::Modal: {
        // The destination is made fresh on each perform. Its presentation style is set before
        // prepareForSegue.
        auto destination = instantiateScene(*sceneWithId(definition->destination));
        if (definition->presentation)
            destination->setModalPresentationStyle(*definition->presentation);
        auto segue = std::make_shared<Segue>(identifier, definition->kind, self, destination);
        source.prepareForSegue(segue, sender);
        auto navigation = source.navigationController();
        // A push from a screen outside a navigation controller is presented instead.
        if (definition->kind == SegueKind::Push && navigation)
            navigation->pushViewController(destination, definition->animated);
        else
            source.presentViewController(destination, definition->animated);
        return;
    }
    }
}

// Searches outward from source for a screen that answers action, skipping source itself. At each
// step it first checks the screens below the current one in its navigation stack, nearest first;
// for the stack a, b, c from c, it checks b, then a. It then moves to the parent, or else to the
// presenter's visible leaf. It gives up after 256 steps.
std::shared_ptr<ViewController> findUnwindDestination(const std::shared_ptr<ViewController>& source, const std::string& action)
{
    auto current = source;
    bool first = true;
    for (int steps = 0; current && steps < 256; ++steps) {
        if (!first && current->canPerformUnwindSegueAction(action))
            return current;
        first = false;
        auto parent = current->parentViewController();
        if (auto navigation = std::dynamic_pointer_cast<NavigationController>(parent)) {
            auto& stack = navigation->viewControllers();
            auto it = std::find(stack.begin(), stack.end(), current);
            if (it != stack.end()) {
                for (auto below = std::make_reverse_iterator(it); below != stack.rend(); ++below) {
                    if ((*below)->canPerformUnwindSegueAction(action))
                        return *below;
                }
            }
        }
        if (parent) {
            current = parent;
            continue;
        }
        auto presenter = current->presentingViewController();
        if (!presenter)
            return nullptr;
        // Resumes at the screen the presenter actually shows, not at the presenter itself.
        current = visibleLeaf(presenter);
    }
    return nullptr;
}

}
