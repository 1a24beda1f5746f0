#pragma once

#include "Platform/foundation/Json.h"

#include <memory>
#include <ranges>

// Lookups on dictionaries and lists shared by the models and the screens.

// The value under a key of a JSON dictionary, or nullptr when the key is missing, its value is
// null, or the receiver is null (or no dictionary at all).
using platform::foundation::objectForKeyNotNull;

// The first element of the list that is of class T (or of a class below it), or nullptr.
template<typename T, std::ranges::input_range List>
std::shared_ptr<T> firstObjectOfClass(const List& list)
{
    for (const auto& element : list) {
        if (auto object = std::dynamic_pointer_cast<T>(element))
            return object;
    }
    return nullptr;
}

// The last element of the list that is of class T (or of a class below it), or nullptr.
template<typename T, std::ranges::bidirectional_range List>
std::shared_ptr<T> lastObjectOfClass(const List& list)
{
    for (const auto& element : list | std::views::reverse) {
        if (auto object = std::dynamic_pointer_cast<T>(element))
            return object;
    }
    return nullptr;
}
