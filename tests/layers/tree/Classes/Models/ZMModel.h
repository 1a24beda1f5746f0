/*
 * Declares the tree's core model, holding only a string name.
 */
#pragma once

#include <string>

class ZMModel {
public:
    std::string name;
};
