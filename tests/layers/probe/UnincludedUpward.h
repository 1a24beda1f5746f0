// A core header that reaches up to the interface and that no source of the core includes. The test
// layers_refuse_upward_include_in_unincluded_header adds it to the core of tests/layers/tree and
// expects the build to stop.
#pragma once

#include "Platform/ui/Geometry.h"

struct ZMProbeFrame {
    platform::ui::Size size;
};
