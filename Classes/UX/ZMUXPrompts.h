#pragma once

// Installs the user experience layer's prompts for the models and managers (ZMPrompts): the
// "Please Authorize" request becomes an alert with "Cancel" and "OK", and "OK" opens the system
// settings. The kit's start-up calls it once; calling it again changes nothing.
void ZMInstallUXPrompts();
