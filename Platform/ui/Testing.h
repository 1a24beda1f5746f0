#pragma once

namespace platform::ui {

// Puts the interface back as a fresh process has it: no windows, focus, alerts, keyboard or
// animation record. Each of them registers it with platform::dispatch::registerSharedStateReset
// when any of that state is first used, so a test environment's reset runs it.
void resetForTesting();

}
