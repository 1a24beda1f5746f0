// A payment client source that reaches up to the interface for a screen. The tests
// layers_refuse_ui_in_payments_client and layers_refuse_ui_in_core compile it with the payment
// client's and the core's include roots and expect the interface's header not to be found.
#include "Platform/payments/ApplePay.h"
#include "Platform/ui/ViewController.h"

namespace platform::payments {

class ProbeSheet : public ui::ViewController {
public:
    PaymentRequest request;
};

} // namespace platform::payments
