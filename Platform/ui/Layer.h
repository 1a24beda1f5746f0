#pragma once

#include "Platform/dispatch/Clock.h"
#include "Platform/foundation/Json.h"
#include "Platform/graphics/Color.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

// A layer animation: a key path animated to a value, or a transition of the layer's contents.
// The interface keeps it as a record; it draws nothing.
struct LayerAnimation {
    std::string keyPath;            // "transform.rotation.z", "opacity"; empty for a transition
    std::string transitionType;     // "fade" for a cross-dissolve; empty for a key-path animation
    foundation::Json fromValue;
    foundation::Json toValue;
    dispatch::Duration duration {};
    bool cumulative { false };
    double repeatCount { 0 };
    bool removedOnCompletion { true };
};

// The part of a view that carries its border, corners and animations.
class Layer {
public:
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width) { m_borderWidth = width; }
    std::optional<graphics::Color> borderColor() const { return m_borderColor; }
    void setBorderColor(std::optional<graphics::Color> color) { m_borderColor = color; }
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius) { m_cornerRadius = radius; }
    bool masksToBounds() const { return m_masksToBounds; }
    void setMasksToBounds(bool masks) { m_masksToBounds = masks; }

    // Adds the animation under a key, replacing one of the same key.
    void addAnimation(LayerAnimation animation, const std::string& key);
    const LayerAnimation* animationForKey(const std::string& key) const;
    void removeAnimationForKey(const std::string& key) { m_animations.erase(key); }
    void removeAllAnimations() { m_animations.clear(); }
    std::vector<std::string> animationKeys() const;

private:
    double m_borderWidth { 0 };
    std::optional<graphics::Color> m_borderColor;
    double m_cornerRadius { 0 };
    bool m_masksToBounds { false };
    std::map<std::string, LayerAnimation> m_animations;
};

}
