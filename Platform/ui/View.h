#pragma once

#include "Platform/graphics/Color.h"
#include "Platform/ui/Animation.h"
#include "Platform/ui/Geometry.h"
#include "Platform/ui/Layer.h"
#include "Platform/ui/ClassRegistry.h"
#include "Platform/ui/Responder.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class GestureRecognizer;
class LayoutConstraint;
class ViewController;
class Window;

enum class ContentMode {
    ScaleToFill,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
};

// A rectangle of the screen in a tree of views. A view holds its subviews strongly and its
// superview weakly; it belongs to a window while its root is one. Coordinates of a view's frame
// are in its superview's space; its bounds are its own space (their origin moves with scrolling).
// A view hands out shared references to itself once it is made, so a constructor must not add
// subviews or gesture recognisers: a factory or initFromStoryboard() does that.
class View : public Responder {
    ZUMI_UI_OBJECT(View, Responder)
public:
    View() = default;
    explicit View(Rect frame);
    ~View() override;

    template<typename T = View, typename... Args>
    static std::shared_ptr<T> construct(Args&&... args) { return std::make_shared<T>(std::forward<Args>(args)...); }

    // Geometry.
    Rect frame() const { return m_frame; }
    virtual void setFrame(Rect frame);
    Rect bounds() const { return Rect { m_boundsOrigin, m_frame.size }; }
    void setBounds(Rect bounds);
    Point center() const { return m_frame.center(); }
    void setCenter(Point center);

    // The tree.
    std::shared_ptr<View> superview() const { return m_superview.lock(); }
    const std::vector<std::shared_ptr<View>>& subviews() const { return m_subviews; }
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubviewAtIndex(const std::shared_ptr<View>& view, size_t index);
    void insertSubviewBelowSubview(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void insertSubviewAboveSubview(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const std::shared_ptr<View>& view);
    void sendSubviewToBack(const std::shared_ptr<View>& view);
    bool isDescendantOfView(const View* view) const;
    std::shared_ptr<View> viewWithTag(long tag);
    // The window of the tree's root, if the root is a window.
    virtual std::shared_ptr<Window> window() const;

    // Look and behaviour.
    bool isHidden() const { return m_hidden; }
    virtual void setHidden(bool hidden) { m_hidden = hidden; }
    double alpha() const { return m_alpha; }
    virtual void setAlpha(double alpha);
    std::optional<graphics::Color> backgroundColor() const { return m_backgroundColor; }
    virtual void setBackgroundColor(std::optional<graphics::Color> color) { m_backgroundColor = color; }
    bool isUserInteractionEnabled() const { return m_userInteractionEnabled; }
    void setUserInteractionEnabled(bool enabled) { m_userInteractionEnabled = enabled; }
    long tag() const { return m_tag; }
    void setTag(long tag) { m_tag = tag; }
    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode mode) { m_contentMode = mode; }
    bool clipsToBounds() const { return m_layer.masksToBounds(); }
    void setClipsToBounds(bool clips) { m_layer.setMasksToBounds(clips); }
    Layer& layer() { return m_layer; }
    const Layer& layer() const { return m_layer; }

    // Whether the user can see the view: in a window, and neither it nor an ancestor hidden or
    // fully transparent.
    bool isVisibleOnScreen() const;
    // Whether touches can reach the view: it and its ancestors take user interaction.
    bool isInteractionEnabledAlongChain() const;

    // Rectangles and points between views; a null view means the window (the tree's root).
    Rect convertRectToView(Rect rect, const View* view) const;
    Rect convertRectFromView(Rect rect, const View* view) const;
    Point convertPointToView(Point point, const View* view) const;
    Point convertPointFromView(Point point, const View* view) const;

    // Hit-testing, as the platform does it: the deepest visible, interactive view under the point
    // (in the receiver's bounds).
    virtual std::shared_ptr<View> hitTest(Point point);
    virtual bool pointInside(Point point) const;

    // Gesture recognisers.
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return m_gestureRecognizers; }

    // Layout: constraints on the receiver's subtree apply at the next layout pass.
    void addConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return m_constraints; }
    void setNeedsLayout() { m_needsLayout = true; }
    bool needsLayout() const { return m_needsLayout; }
    void layoutIfNeeded();
    virtual void layoutSubviews() { }

    // Asks the first responder in the receiver's tree to resign; with `force`, it resigns even
    // if it would rather not. True when none holds the focus afterwards.
    bool endEditing(bool force);
    // The first responder among the receiver and its descendants, if any.
    std::shared_ptr<Responder> findFirstResponder() const;

    // The view controller whose root view this is, if any.
    std::shared_ptr<ViewController> viewController() const { return m_viewController.lock(); }
    std::shared_ptr<Responder> nextResponder() const override;

    // One line that says what the view shows the user (for the text snapshot), or nothing for a
    // view that shows no text of its own.
    virtual std::optional<std::string> snapshotText() const { return std::nullopt; }

    void decodeStoryboardProperties(StoryboardDecoder&) override;

    // Called on the view and its subtree when its superview or window changes.
    virtual void willMoveToWindow(const std::shared_ptr<Window>&) { }
    virtual void didMoveToWindow() { }
    virtual void didMoveToSuperview() { }

    // Kept by view controllers.
    void setViewController(const std::shared_ptr<ViewController>& controller) { m_viewController = controller; }

protected:
    // A view that is a window overrides how it finds its window.
    virtual bool isWindow() const { return false; }

private:
    void attach(const std::shared_ptr<View>& view, size_t index);
    void detachFromSuperviewQuietly();
    void notifyWindowChange(const std::shared_ptr<Window>& oldWindow, const std::shared_ptr<Window>& newWindow);
    Point convertPointToRoot(Point point) const;
    Point convertPointFromRoot(Point point) const;
    const View* root() const;

    Rect m_frame;
    Point m_boundsOrigin;
    std::weak_ptr<View> m_superview;
    std::vector<std::shared_ptr<View>> m_subviews;
    bool m_hidden { false };
    double m_alpha { 1 };
    std::optional<graphics::Color> m_backgroundColor;
    bool m_userInteractionEnabled { true };
    long m_tag { 0 };
    ContentMode m_contentMode { ContentMode::ScaleToFill };
    Layer m_layer;
    std::vector<std::shared_ptr<GestureRecognizer>> m_gestureRecognizers;
    std::vector<std::shared_ptr<LayoutConstraint>> m_constraints;
    bool m_needsLayout { true };
    std::weak_ptr<ViewController> m_viewController;
};

}
