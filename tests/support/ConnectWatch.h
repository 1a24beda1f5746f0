#pragma once

#include <cstddef>
#include <string_view>

namespace testsupport {

// The connect() calls this process has made to an address ("192.0.2.1", "::1"), whichever library
// made them. A program that uses this watches every connect() from its start: the tests of a
// client that must refuse an address before touching the network check it here.
size_t connectAttemptsTo(std::string_view address);

}
