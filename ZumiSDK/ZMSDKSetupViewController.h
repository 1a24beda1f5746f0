#pragma once

#include "Classes/UX/Controllers/ZMCallAttempt.h"
#include "Platform/dispatch/Callback.h"
#include "Platform/foundation/Error.h"
#include "Platform/interface/MonthYearPicker.h"
#include "Platform/payments/APIClient.h"
#include "Platform/paymentsheet/PaymentAuthorizationViewController.h"
#include "Platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ZMCallViewController;
class ZMCardParams;
class ZMCustomer;
class ZMRingPlayer;
class ZMSDKViewController;
class ZMTextField;
class ZMTransaction;

namespace platform::ui {
class Button;
class Label;
class View;
}

// The one-screen onboarding of the kit's storyboard: six pages in place (location, microphone and
// camera permission, the first name that signs the device account in or creates it, a card or
// Apple Pay, and a page that continues toward the call), each explained by the directions label
// and run by the one Next button. A page's step answers at most once; its success prepares the
// next page. The screen also carries a compact call start of its own (stepSix): one call attempt
// (ZMCallAttempt) that rings, asks the back end for a call and opens the call screen once a doctor
// accepts.
//
// The screen lives in the kit root's navigation stack and is reached only through the storyboard.
// While a page's step waits for its answer (a permission prompt, the device identifier, the back
// end, the payments client), Next starts nothing new; the page number never passes 5.
class ZMSDKSetupViewController : public platform::ui::ViewController
    , public platform::interface::MonthYearPickerDelegate
    , public platform::payments::PaymentAuthorizationViewControllerDelegate
    , public ZMCallAttemptDelegate {
    ZUMI_UI_OBJECT(ZMSDKSetupViewController, platform::ui::ViewController)
public:
    // A page step's one answer: moved along, never copied, run at most once.
    using StepCompletion = platform::dispatch::OnceCallback<void(bool success)>;

    static constexpr long lastPage = 5;
    static constexpr const char* callSegueIdentifier = "sdkToCallSegue";
    static constexpr const char* callSceneIdentifier = "ID_CALL";
    static constexpr const char* applePayMerchantIdentifier = "merchant.com.radazevudozede";
    static constexpr const char* applePayAmount = "100.00";

    // Titles of the Next button.
    static constexpr const char* alreadyDoneTitle = "Already done";
    static constexpr const char* okTitle = "OK";
    static constexpr const char* nextTitle = "Next";

    // Alerts.
    static constexpr const char* sorryTitle = "Sorry";
    static constexpr const char* firstNameMessage = "We need your first name. We're not signing you up for anything. Our doctor just needs to know what to call you.";
    static constexpr const char* creditCardMessage = "We need a credit card. Our doctors work hard and are taking time away that could be spent curing orphans, so we feel we should pay them.";
    static constexpr const char* authorizeTitle = "Please Authorize";
    static constexpr const char* locationMessage = "We need location services enabled in order to make sure that you are in an area for which our doctors are licensed.";
    static constexpr const char* microphoneMessage = "We need your microphone for our doctors to hear you.";
    static constexpr const char* cameraMessage = "We need your camera for our doctors to hear you.";
    static constexpr const char* errorTitle = "Error";
    static constexpr const char* cardErrorMessage = "We had some trouble validating your card.";
    static constexpr const char* applePayErrorMessage = "We weren't able to use Apple Pay. Make sure your Apple Pay is authorized and try again.";

    // The call start's delays.
    static constexpr platform::dispatch::Duration ringTimeout = std::chrono::seconds(30);
    static constexpr platform::dispatch::Duration acceptanceFade = std::chrono::milliseconds(250);
    static constexpr platform::dispatch::Duration callDelay = std::chrono::seconds(7);
    static constexpr platform::dispatch::Duration failedRequestDelay = std::chrono::seconds(3);
    static constexpr platform::dispatch::Duration paymentShutdownDelay = std::chrono::seconds(1);

    static void registerClass(platform::ui::ClassBuilder<ZMSDKSetupViewController>&);

    ZMSDKSetupViewController();

    // Page 0, the first-press flag set, the six page texts.
    void viewDidLoad() override;
    // The kit root's close button off, one Next press on the current page, the form field and the
    // card views hidden, a fresh customer and ring player, the Apple Pay button hidden.
    void viewWillAppear(bool animated) override;

    // The Next button: runs the current page's step.
    void nextButtonPressed();
    // Hides or shows every view of creditCardViews.
    void hideCards(bool hidden);

    // The page steps. Each calls its completion at most once.
    // Location permission; the first press only sets the Next title.
    void stepOne(StepCompletion completion);
    // Microphone permission.
    void stepTwo(StepCompletion completion);
    // Camera permission.
    void stepThree(StepCompletion completion);
    // The first name: the device account signs in, or is created.
    void stepFour(StepCompletion completion);
    // The card: tokenised, the token kept on the customer, the customer updated. A failure of the
    // payments client or of the update shows the card alert and reports nothing.
    void stepFive(StepCompletion completion);

    // Apple Pay: the button's action and the sheet's callbacks.
    void useApplePay();
    void paymentAuthorizationViewControllerDidAuthorizePayment(platform::payments::PaymentAuthorizationViewController& sheet,
        const platform::payments::Payment& payment, platform::payments::PaymentAuthorizationCompletion completion) override;
    void paymentAuthorizationViewControllerDidFinish(platform::payments::PaymentAuthorizationViewController& sheet) override;

    // The expiry picker.
    void monthPickerDidChangeDate(platform::interface::MonthYearPicker& picker) override;

    // The call start, once per screen. It ignores its completion. The attempt ends once: the call
    // screen opens at most once, and nothing of the attempt acts after it ended.
    void stepSix(StepCompletion completion);
    void callAcceptedWithTransaction(const std::shared_ptr<ZMTransaction>& transaction);
    void callEndedOrDenied();
    void didFailToReceiveSessionId(const platform::foundation::OptionalError& error);
    void didFailToAuthorizePayment(const std::string& message);
    void shutdownCall();

    // Outlets.
    const std::shared_ptr<platform::ui::Label>& directions() const { return m_directions; }
    const std::shared_ptr<ZMTextField>& formField() const { return m_formField; }
    std::shared_ptr<ZMTextField> expField() const { return m_expField.lock(); }
    const std::shared_ptr<platform::interface::MonthYearPicker>& expirationPicker() const { return m_expirationPicker; }
    // The screen becomes the picker's delegate; no year before the current one.
    void setExpirationPicker(std::shared_ptr<platform::interface::MonthYearPicker> picker);
    std::shared_ptr<platform::ui::Button> nextButton() const { return m_nextButton.lock(); }
    std::shared_ptr<platform::ui::Button> applePayButton() const { return m_applePayButton.lock(); }
    const std::vector<std::shared_ptr<platform::ui::View>>& creditCardViews() const { return m_creditCardViews; }
    std::shared_ptr<platform::ui::View> callContainer() const { return m_callContainer.lock(); }

    // State.
    long pageNumber() const { return m_pageNumber; }
    const std::vector<std::string>& directionsList() const { return m_directionsList; }
    const std::shared_ptr<ZMCustomer>& customer() const { return m_customer; }
    void setCustomer(std::shared_ptr<ZMCustomer> customer) { m_customer = std::move(customer); }
    const std::shared_ptr<ZMCardParams>& creditCard() const { return m_creditCard; }
    bool applePay() const { return m_applePay; }
    const std::shared_ptr<ZMCallViewController>& callView() const { return m_callView; }
    const std::shared_ptr<ZMRingPlayer>& ringPlayer() const { return m_ringPlayer; }
    const std::shared_ptr<ZMTransaction>& transaction() const { return m_attempt->transaction(); }
    bool isRingTimeoutRunning() const { return m_attempt->isRingTimeoutRunning(); }
    // The call start's attempt has ended without an acceptance (or was shut down).
    bool callEnded() const { return m_attempt->hasEnded(); }
    // A page's step has started and has not answered yet.
    bool isWaitingForStep() const { return m_waitingForStep; }

private:
    // What a page's answer does to the screen.
    using StepOutcome = void (*)(ZMSDKSetupViewController&, bool success);

    std::weak_ptr<ZMSDKSetupViewController> weakSelf();
    std::shared_ptr<ZMSDKViewController> kitRoot() const;

    // One press of Next: the user's, or the one each appearance makes.
    void pressNext(bool byUser);
    bool isTopOfItsStack() const;
    // Runs a page's step and takes its one answer.
    void runStep(void (ZMSDKSetupViewController::*step)(StepCompletion), StepOutcome outcome);
    void showDirections();
    void setNextTitle(const std::string& title);
    void advanceTo(long page);
    void presentSorry(const std::string& message);
    // The "Please Authorize" alert; its OK opens the Settings, takes the screen off its stack and
    // then reports the step's failure, when a completion is given.
    void presentAuthorizeAlert(const std::string& message, StepCompletion refused = nullptr);

    // The name step after the device identifier, and the card page it prepares.
    void signIn(const std::string& deviceIdentifier, StepCompletion completion);
    void prepareCardPage();
    // The card step's answer: the card stored (its token on the customer, the customer updated),
    // or an alert and nothing reported.
    void cardStepAnswered(bool stored, StepCompletion completion);
    platform::payments::PaymentRequest paymentRequest(const std::string& merchantIdentifier) const;
    const std::shared_ptr<platform::payments::APIClient>& paymentsClient();
    void dismissSheet(platform::payments::PaymentAuthorizationViewController& sheet);

    // The call attempt's steps.
    void callAttemptRingTimedOut() override;
    void callAttemptRequestAnswered(const std::optional<std::string>& paymentMessage, const platform::foundation::OptionalError& error) override;
    void callAttemptDoctorStartedCall(const std::shared_ptr<ZMTransaction>& transaction) override;
    // The call screen from the storyboard, presented without animation.
    void callAttemptOpenCall() override;
    void callAttemptEnded(ZMCallAttempt::Ending ending) override;

    // Outlets.
    std::shared_ptr<platform::ui::Label> m_directions;
    std::shared_ptr<ZMTextField> m_formField;
    std::weak_ptr<ZMTextField> m_expField;
    std::shared_ptr<platform::interface::MonthYearPicker> m_expirationPicker;
    std::weak_ptr<platform::ui::Button> m_nextButton;
    std::weak_ptr<platform::ui::Button> m_applePayButton;
    std::vector<std::shared_ptr<platform::ui::View>> m_creditCardViews;
    std::weak_ptr<platform::ui::View> m_callContainer;

    // The pages.
    long m_pageNumber { 0 };
    std::vector<std::string> m_directionsList;
    bool m_startUp { false };
    bool m_waitingForStep { false };
    std::shared_ptr<ZMCustomer> m_customer;
    std::shared_ptr<ZMCardParams> m_creditCard;
    bool m_applePay { false };
    std::shared_ptr<platform::payments::APIClient> m_paymentsClient;

    // The call start.
    std::shared_ptr<ZMCallViewController> m_callView;
    std::shared_ptr<ZMRingPlayer> m_ringPlayer;
    const std::shared_ptr<ZMCallAttempt> m_attempt;
};
