#pragma once

namespace platform::interface {

// Puts the components over the interface back as a fresh process has them: the status bar and the
// shared images (the interface beneath and the image cache reset themselves). The components
// register it with platform::dispatch::registerSharedStateReset when their state is first used.
void resetForTesting();

}
