#pragma once

#include <string>
#include <typeinfo>

// The name of a C++ type as written in its declaration ("ZMSDKCallViewController"; a type in a
// namespace keeps its qualification, "platform::ui::View").
std::string demangledTypeName(const std::type_info& type);

// The class's own name: className<ZMSDKCallViewController>() gives "ZMSDKCallViewController".
template<typename T>
std::string className()
{
    return demangledTypeName(typeid(T));
}

// The name of the object's dynamic class (the most derived class for a polymorphic object).
// Models answer their declared name themselves (ZMModel::className()).
template<typename T>
std::string className(const T& object)
{
    return demangledTypeName(typeid(object));
}
