/*
 * Stores layer animations in a map keyed by name, replacing on a duplicate key.
 */
#include "Platform/ui/Layer.h"

namespace platform::ui {

void Layer::addAnimation(LayerAnimation animation, const std::string& key)
{
    m_animations[key] = std::move(animation);
}

const LayerAnimation* Layer::animationForKey(const std::string& key) const
{
    auto it = m_animations.find(key);
    return it == m_animations.end() ? nullptr : &it->second;
}

std::vector<std::string> Layer::animationKeys() const
{
    std::vector<std::string> keys;
    // Keys come out in sorted order, not in the order they were added.
    for (auto& [key, animation] : m_animations)
        keys.push_back(key);
    return keys;
}

}
