// A core source that reaches the interface through a path relative to its own folder. The test
// layers_refuse_relative_upward_include adds it to the core of tests/layers/tree and expects the
// build to stop.
#include "../../Platform/ui/Geometry.h"
#include "Classes/Models/ZMModel.h"

double probeArea(const ZMModel&)
{
    return platform::ui::area({ 2, 3 });
}
