#pragma once

#include "KitScreenTest.h"

#include "Classes/Models/ZMTransaction.h"
#include "ZumiSDK/ZMSDKCallViewController.h"
#include "ZumiSDK/ZMSDKWaitViewController.h"

#include <memory>
#include <string>

namespace roadtest {

// Whole roads through the kit as a host starts it, against the simulator on loopback: the user
// acts through the driver, the doctor is the simulator's scripted doctor, time is the manual clock.
class RoadTest : public kittest::KitScreenTest {
protected:
    void SetUp() override;

    // Presented kit, welcome, name, card ("4242..." 12/30), consent with every box ticked: the
    // kit's waiting screen on top, ringing.
    std::shared_ptr<ZMSDKWaitViewController> onboardToWaiting(bool appointment = false);
    // Ticks a consent box and lets the platform's answers come in.
    void tick(const std::string& box);
    // From the doctor's acceptance to the kit's call screen, with the doctor's media arriving.
    std::shared_ptr<ZMSDKCallViewController> acceptedCall(const std::shared_ptr<ZMSDKWaitViewController>& wait);
    // The visit runs for so many seconds of the clock, the doctor's media arriving each second.
    void visit(ZMSDKCallViewController& call, int seconds);

    std::shared_ptr<ZMSDKCallViewController> callScreen() const;
    // The screen the kit root presents (the call screen), or what that one presents (feedback).
    std::shared_ptr<platform::ui::ViewController> frontScreen() const;
    void waitUntil(const std::function<bool()>& condition, const std::string& what);
    std::string screenText() const;
};

}
