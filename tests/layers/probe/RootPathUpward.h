// A core header that climbs back out of its own folder after naming it from the source root. The
// test layers_refuse_relative_upward_include adds it to the core of tests/layers/tree and expects
// the build to stop.
#pragma once

#include "Classes/Models/../../Platform/ui/Geometry.h"

struct ZMProbeFrame {
    platform::ui::Size size;
};
