#include "Classes/Models/ZMModel.h"

// The tree's core library needs a source of its own to be a library that compiles.
std::string modelName(const ZMModel& model)
{
    return model.name;
}
