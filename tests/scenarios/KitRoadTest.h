#pragma once

#include "KitScreenTest.h"

#include "ZumiSDK/ZMSDKCallViewController.h"
#include "ZumiSDK/ZMSDKFeedbackViewController.h"
#include "ZumiSDK/ZMSDKWaitViewController.h"

#include <memory>
#include <string>
#include <vector>

namespace kittest {

// A whole road through the kit: the host presents it, the user acts through the driver, the
// simulator's doctor answers over real sockets and the back end's store is read at the end.
// The doctor accepts as soon as the patient is in the call's channel; the media flow ten times
// faster than the service's default, so that a minute of visit takes little real time.
class KitRoadTest : public KitScreenTest {
protected:
    void SetUp() override;

    // Welcome, name, card and consent (when the kit asks for it): the screen after onboarding.
    void onboard(bool appointment = false, const std::string& card = "4242424242424242");
    // onboard(), then the waiting screen in call mode.
    std::shared_ptr<ZMSDKWaitViewController> onboardToWaitingScreen();
    // The doctor's acceptance and the call screen 7.25 s later, presented by the kit root with the
    // waiting screen's transaction; returns once the doctor's video has arrived.
    std::shared_ptr<ZMSDKCallViewController> untilTheVisit(ZMSDKWaitViewController& wait);
    // Lets the visit run, second by second of the clock, each second's media arriving.
    void visit(ZMSDKCallViewController& call, int seconds);

    std::shared_ptr<ZMSDKCallViewController> callScreen() const;
    std::shared_ptr<ZMSDKFeedbackViewController> feedbackScreen() const;
    // Five stars with both comments, "Next", and "Not Now" to push notifications: the rating is sent.
    void rateFiveStars();
    // The kit's final screen on top with nothing presented over the kit root.
    bool onFinalScreen() const;
    // Waits (real I/O) until the kit's stack moves on to the final screen, then lets the call
    // screen's dismissal and the push finish.
    void waitForTheFinalScreen();
    // The close button, and the kit gone from the host's screen.
    void closeTheKit();
    // The kit closes by itself (once the back end has answered): gone from the host's screen.
    void waitForTheKitToClose();

    // The user answers the front alert.
    void press(const std::string& button);
    void waitForAlertWithButton(const std::string& button);
    void tapOrFail(const std::string& name);
    void typeOrFail(const std::string& name, const std::string& text);

    // The back end's customer of the device account.
    std::optional<servicesim::Customer> deviceCustomer() { return simulator().store().customerWithEmail(deviceEmail); }
    std::vector<std::string> cardsOnTheBackEnd();
    // The names of the kit's tracked events of that name that reached the back end, by value.
    std::vector<std::string> trackedValues(const std::string& event);
    // How many screens of the scene the kit's navigation stack holds.
    size_t scenesInStack(const std::string& id) const;

private:
    int m_seconds { 0 };
};

}
