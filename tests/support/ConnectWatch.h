#pragma once

#include <cstddef>
#include <string_view>

namespace testsupport {

// The connect() calls this process has made to an address ("192.0.2.1", "::1"), whichever library
// made them. A program that uses this watches every connect() from its start: the tests of a
// client that must refuse an address before touching the network check it here. A connect() to
// the documentation range the tests use as "beyond this machine" (192.0.2.0/24) is counted and
// refused (ENETUNREACH), so a test that fails sends nothing off the machine.
size_t connectAttemptsTo(std::string_view address);

}
