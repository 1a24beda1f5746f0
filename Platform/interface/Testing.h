#pragma once

namespace platform::interface {

// Puts the interface and its components back as a fresh process has them: what
// platform::ui::resetForTesting() resets, and the status bar, the shared images and the image
// cache. Tests register it with platform::dispatch::registerSharedStateReset.
void resetForTesting();

}
