// A network library source that reaches up to a screen for one of its delays. The test
// layers_refuse_upward_include compiles it with the network library's include roots and expects
// the screen's header not to be found.
#include "Platform/net/URL.h"
#include "Classes/UX/Controllers/ZMWaitViewController.h"

namespace platform::net {

const auto probeDelay = ZMWaitViewController::callDelay;

} // namespace platform::net
