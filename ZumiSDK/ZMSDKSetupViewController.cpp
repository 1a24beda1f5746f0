/*
 * A setup screen that walks the user through location, microphone and camera permissions, a first
 * name and a card, and then starts a call, on pages 0 to 5. pressNext picks the current page's
 * step and hands it to runStep, which blocks further presses until the step's completion arrives.
 * The page's outcome then advances m_pageNumber, retitles the next button or reveals fields, and
 * showDirections puts that page's text in the label. Steps that sign in or make tokens pass
 * through several callbacks that hold only a weak pointer to the screen. The call itself is driven
 * by a ZMCallAttempt whose delegate callbacks land here.
 */
#include "ZumiSDK/ZMSDKSetupViewController.h"

#include "Classes/Libs/PersistentUID.h"
#include "Classes/Managers/ZMCustomerManager.h"
#include "Classes/Managers/ZMLocationManager.h"
#include "Classes/Models/ZMAppSettings.h"
#include "Classes/Models/ZMCard.h"
#include "Classes/Models/ZMCustomer.h"
#include "Classes/UX/Controllers/ZMCallViewController.h"
#include "Classes/UX/Views/ZMAlertView.h"
#include "Classes/UX/Views/ZMRingPlayer.h"
#include "Classes/UX/Views/ZMTextField.h"
#include "Classes/UX/Views/ZMViewControllerHelpers.h"
#include "Platform/foundation/Text.h"
#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/Dates.h"
#include "Platform/foundation/Log.h"
#include "Platform/media/CaptureDevice.h"
#include "Platform/ui/Application.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/Storyboard.h"
#include "ZumiSDK/ZMSDKUserSetupSubviewController.h"
#include "ZumiSDK/ZMSDKViewController.h"

#include <algorithm>
#include <utility>

using namespace platform::ui;
using platform::foundation::OptionalError;
using platform::media::AuthorizationStatus;
using platform::media::CaptureDevice;
using platform::media::MediaType;
namespace payments = platform::payments;

ZUMI_UI_REGISTER(ZMSDKSetupViewController)

namespace {

// The directions for pages 0 to 5, indexed by m_pageNumber in showDirections.
const std::vector<std::string> pageTexts {
    "We're going to to get you set up and talking to a doctor as quickly as possible, but we need to get a couple of things set up first. To start, this part of the app is not available everywhere, so we need to doublecheck on your location, so we need to use your GPS.",
    "If you want to talk to a doctor, he needs to be able to hear you, so we need to use your microphone.",
    "Our doctor needs to be able to see you as well as hear you. So please let us use your camera.",
    "Our doctors would like to call you by your name, so please let us know what it is below.",
    "Now it's time for some unpleasantness. Our Doctors are real doctors and they went to college for ten years to be able to do this, so we need to pay them. We need your credit card info below. You WILL be charged a $100 after your visit is over.",
    "Thank you very much. If you are absolutely certain you want to proceed and speak to a doctor, please press the CONTINUE button below.",
};

bool authorized(MediaType type)
{
    // Only the Authorized status counts; any other status, including one never asked, is false.
    return CaptureDevice::authorizationStatusForMediaType(type) == AuthorizationStatus::Authorized;
}

// The permission request's answer, brought from the platform queue to the main queue.
void requestAccess(MediaType type, platform::dispatch::OnceCallback<void(bool)> answered)
{
    CaptureDevice::requestAccessForMediaType(type, [answered = std::move(answered)](bool granted) mutable {
        platform::dispatch::async([answered = std::move(answered), granted]() mutable { std::move(answered)(granted); });
    });
}

// An alert's block is a copyable function: a step's one completion rides in it in a shared
// holder, and still runs once.
using SharedCompletion = std::shared_ptr<ZMSDKSetupViewController::StepCompletion>;

SharedCompletion shared(ZMSDKSetupViewController::StepCompletion completion)
{
    return std::make_shared<ZMSDKSetupViewController::StepCompletion>(std::move(completion));
}

}

void ZMSDKSetupViewController::registerClass(ClassBuilder<ZMSDKSetupViewController>& c)
{
    // Storyboard wiring; the expiration picker goes through a setter so it can take this screen as
    // its delegate and get a minimum year.
    c.outlet("directions", &ZMSDKSetupViewController::m_directions)
        .outlet("formField", &ZMSDKSetupViewController::m_formField)
        .outlet("expField", &ZMSDKSetupViewController::m_expField)
        .outlet("expirationPicker", &ZMSDKSetupViewController::setExpirationPicker)
        .outlet("nextButton", &ZMSDKSetupViewController::m_nextButton)
        .outlet("applePayButton", &ZMSDKSetupViewController::m_applePayButton)
        .outletCollection("creditCardViews", &ZMSDKSetupViewController::m_creditCardViews)
        .outlet("callContainer", &ZMSDKSetupViewController::m_callContainer)
        .action("nextButtonPressed", &ZMSDKSetupViewController::nextButtonPressed)
        .action("useApplePay", &ZMSDKSetupViewController::useApplePay);
}

std::weak_ptr<ZMSDKSetupViewController> ZMSDKSetupViewController::weakSelf()
{
    // The weak handle that every asynchronous callback captures, so a closed screen drops late
    // answers instead of being kept alive.
    return sharedAs<ZMSDKSetupViewController>();
}

std::shared_ptr<ZMSDKViewController> ZMSDKSetupViewController::kitRoot() const
{
    auto navigation = navigationController();
    // The kit root is the navigation controller's parent; outside a navigation controller, or
    // under another parent, there is none, and viewWillAppear leaves the close button alone.
    return navigation ? std::dynamic_pointer_cast<ZMSDKViewController>(navigation->parentViewController()) : nullptr;
}

// MARK: View lifecycle

ZMSDKSetupViewController::ZMSDKSetupViewController()
    : m_attempt(ZMCallAttempt::create({
        .ringTimeout = ringTimeout,
        .failedRequestDelay = failedRequestDelay,
        .paymentRefusalDelay = paymentShutdownDelay,
        .acceptanceFade = acceptanceFade,
        .callDelay = callDelay,
    }))
{
}

void ZMSDKSetupViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    // The attempt reports back to this screen, so the delegate is set before any step can start
    // it.
    m_attempt->setDelegate(std::static_pointer_cast<ZMCallAttemptDelegate>(sharedAs<ZMSDKSetupViewController>()));
    m_pageNumber = 0;
    // With startUp set, the first pressNext only sets the first page's title.
    m_startUp = true;
    m_directionsList = pageTexts;
    // The expiration field edits through the month-year picker instead of a keyboard.
    if (auto field = expField(); field && m_expirationPicker)
        field->setInputView(m_expirationPicker);
}

void ZMSDKSetupViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    if (auto root = kitRoot())
        root->setIsCloseButtonEnabled(false, animated);
    // Each appearance runs the current page's step as an automatic press; after the first one this
    // is a real step, e.g. a screen that reappears on page 1 with the microphone already allowed
    // moves straight to page 2. The step starts before the resets below.
    pressNext(false);
    if (m_formField)
        m_formField->setHidden(true);
    hideCards(true);
    // Every appearance starts from an empty customer and a new ring player, hides the card views
    // and the Apple Pay button, and clears the Apple Pay choice.
    m_customer = std::make_shared<ZMCustomer>();
    m_ringPlayer = std::make_shared<ZMRingPlayer>();
    if (auto button = applePayButton())
        button->setHidden(true);
    m_applePay = false;
}

// MARK: Pages

void ZMSDKSetupViewController::nextButtonPressed()
{
    pressNext(true);
}

void ZMSDKSetupViewController::pressNext(bool byUser)
{
    // The step in flight answers first: a second press starts no second prompt, sign-in or token.
    if (m_waitingForStep)
        return;
    switch (m_pageNumber) {
    case 0:
        runStep(&ZMSDKSetupViewController::stepOne, [](ZMSDKSetupViewController& self, bool success) {
            if (!success)
                return;
            self.advanceTo(1);
            // The title tells the user whether the next page's permission is already granted.
            self.setNextTitle(authorized(MediaType::Audio) ? alreadyDoneTitle : okTitle);
        });
        break;
    case 1:
        runStep(&ZMSDKSetupViewController::stepTwo, [](ZMSDKSetupViewController& self, bool success) {
            if (!success)
                return;
            self.advanceTo(2);
            self.setNextTitle(authorized(MediaType::Video) ? alreadyDoneTitle : okTitle);
        });
        break;
    case 2:
        runStep(&ZMSDKSetupViewController::stepThree, [](ZMSDKSetupViewController& self, bool success) {
            if (!success)
                return;
            self.advanceTo(3);
            if (self.m_formField) {
                self.m_formField->setHidden(false);
                self.m_formField->becomeFirstResponder();
            }
            self.setNextTitle(nextTitle);
        });
        break;
    case 3:
        runStep(&ZMSDKSetupViewController::stepFour, [](ZMSDKSetupViewController& self, bool success) {
            // A name page success moves on to the card page through prepareCardPage; an empty name
            // or a failed sign-in gets the sorry alert, and the page stays.
            if (success)
                self.prepareCardPage();
            else
                self.presentSorry(firstNameMessage);
        });
        break;
    case 4:
        runStep(&ZMSDKSetupViewController::stepFive, [](ZMSDKSetupViewController& self, bool success) {
            // With Apple Pay chosen, a step that fails at once still advances: e.g. an empty card
            // field gives false, m_applePay is true, and the page becomes 5. A token or store
            // failure never reaches here, since cardStepAnswered drops the completion.
            if (success || self.m_applePay) {
                self.advanceTo(5);
                self.hideCards(true);
            } else {
                self.presentSorry(creditCardMessage);
            }
        });
        break;
    default:
        // Only the user's own press continues toward the call: a screen that appears again on
        // this page (the user came back) waits for it.
        if (byUser && isTopOfItsStack())
            performSegueWithIdentifier(callSegueIdentifier, sharedAs<ZMSDKSetupViewController>());
        break;
    }
    // Cleared after the switch, so only the press from the first appearance sees startUp; a step
    // that answers at once has already run its outcome by this line.
    m_startUp = false;
    // This shows the page as it stands while a step is still in flight; runStep's wrapper shows it
    // again once the step answers.
    showDirections();
}

bool ZMSDKSetupViewController::isTopOfItsStack() const
{
    // Once the segue has pushed the next screen, a second press pushes nothing more.
    auto navigation = navigationController();
    // Without a navigation controller the screen counts as the top.
    return !navigation || navigation->topViewController().get() == this;
}

void ZMSDKSetupViewController::runStep(void (ZMSDKSetupViewController::*step)(StepCompletion), StepOutcome outcome)
{
    // The page stays while its step is in flight: Next starts nothing until the step answers.
    m_waitingForStep = true;
    (this->*step)([weak = weakSelf(), outcome](bool success) {
        // The flag is cleared before the outcome runs, and the directions are then shown for
        // whatever page the outcome chose.
        auto self = weak.lock();
        if (!self)
            return;
        self->m_waitingForStep = false;
        outcome(*self, success);
        self->showDirections();
    });
}

void ZMSDKSetupViewController::advanceTo(long page)
{
    // Pages outside 0 to lastPage are pulled back to the nearer end, e.g. -1 becomes 0.
    m_pageNumber = std::clamp(page, 0L, lastPage);
}

void ZMSDKSetupViewController::showDirections()
{
    // For a missing label or a page without text nothing changes, and the label keeps its last
    // text.
    if (!m_directions || m_pageNumber < 0 || static_cast<size_t>(m_pageNumber) >= m_directionsList.size())
        return;
    m_directions->setText(m_directionsList[static_cast<size_t>(m_pageNumber)]);
}

void ZMSDKSetupViewController::setNextTitle(const std::string& title)
{
    if (auto button = nextButton())
        button->setTitle(title);
}

void ZMSDKSetupViewController::hideCards(bool hidden)
{
    for (auto& view : m_creditCardViews)
        view->setHidden(hidden);
}

void ZMSDKSetupViewController::presentSorry(const std::string& message)
{
    // Sorry alerts carry no action; the page stays as it is.
    ZMAlertView::presentAlertWithTitleMessageCancelButtonTitleAction(sorryTitle, message, std::nullopt, nullptr);
}

void ZMSDKSetupViewController::presentAuthorizeAlert(const std::string& message, StepCompletion refused)
{
    // The alert's action opens the system settings, pops this screen off the navigation stack and
    // only then reports the refusal.
    ZMAlertView::presentAlertWithTitleMessageCancelButtonTitleAction(authorizeTitle, message, std::nullopt, [weak = weakSelf(), refused = shared(std::move(refused))] {
        Application::shared().openURL(Application::OpenSettingsURLString);
        if (auto self = weak.lock()) {
            if (auto navigation = self->navigationController())
                navigation->popViewControllerAnimated(true);
        }
        if (*refused)
            std::move(*refused)(false);
    });
}

// MARK: Permission pages

void ZMSDKSetupViewController::stepOne(StepCompletion completion)
{
    auto location = ZMLocationManager::sharedInstance();
    // The title is set before the startUp check, so even the first appearance shows it.
    setNextTitle(location->locationPermissionGranted() ? alreadyDoneTitle : okTitle);
    if (m_startUp) {
        // The press of the first appearance only sets the title.
        std::move(completion)(false);
        return;
    }
    if (location->locationPermissionGranted()) {
        std::move(completion)(true);
        return;
    }
    // The flag passed to this callback is ignored; the manager is asked again, and a refusal goes
    // to the settings alert, which carries the completion.
    location->setUpLocation([weak = weakSelf(), completion = std::move(completion)](bool) mutable {
        auto self = weak.lock();
        if (!self)
            return;
        if (ZMLocationManager::sharedInstance()->locationPermissionGranted()) {
            std::move(completion)(true);
            return;
        }
        self->presentAuthorizeAlert(locationMessage, std::move(completion));
    });
}

void ZMSDKSetupViewController::stepTwo(StepCompletion completion)
{
    if (authorized(MediaType::Audio)) {
        std::move(completion)(true);
        return;
    }
    requestAccess(MediaType::Audio, [weak = weakSelf(), completion = std::move(completion)](bool granted) mutable {
        auto self = weak.lock();
        if (!self)
            return;
        // The step still answers at once with false, so its outcome leaves the page as it was
        // while the alert shows.
        if (!granted)
            self->presentAuthorizeAlert(microphoneMessage);
        std::move(completion)(granted);
    });
}

void ZMSDKSetupViewController::stepThree(StepCompletion completion)
{
    if (authorized(MediaType::Video)) {
        std::move(completion)(true);
        return;
    }
    requestAccess(MediaType::Video, [weak = weakSelf(), completion = std::move(completion)](bool granted) mutable {
        auto self = weak.lock();
        if (!self)
            return;
        if (!granted)
            self->presentAuthorizeAlert(cameraMessage);
        std::move(completion)(granted);
    });
}

// MARK: Name page

void ZMSDKSetupViewController::stepFour(StepCompletion completion)
{
    auto firstName = m_formField ? m_formField->text() : std::string();
    // An empty or absent field fails the step without any request.
    if (firstName.empty()) {
        std::move(completion)(false);
        return;
    }
    if (!m_customer)
        m_customer = std::make_shared<ZMCustomer>();
    m_customer->setFirstName(firstName);
    // The identifier comes on the cloud queue; the customer is edited on the main queue only.
    PersistentUID::UID([weak = weakSelf(), completion = std::move(completion)](std::string identifier) mutable {
        platform::dispatch::async([weak, completion = std::move(completion), identifier = std::move(identifier)]() mutable {
            if (auto self = weak.lock())
                self->signIn(identifier, std::move(completion));
        });
    });
}

void ZMSDKSetupViewController::signIn(const std::string& deviceIdentifier, StepCompletion completion)
{
    // The customer this step sets up, even if an appearance replaces the screen's meanwhile.
    auto account = m_customer;
    auto password = ZMSDKUserSetupSubviewController::deviceAccountPassword();
    // A missing password is only logged; sign-in then goes ahead with an empty one.
    if (!password)
        platform::foundation::log(std::string("ZumiSDK: the settings give no ") + ZMSDKUserSetupSubviewController::passwordSettingKey + "; the device account cannot sign in");
    // The account's email is the device identifier in lowercase.
    account->setEmail(platform::foundation::asciiLowercased(deviceIdentifier));
    account->setPassword(password);
    account->setPasswordConfirmation(password);
    // The consent to the terms stays what the user gave elsewhere: this screen asks for none.

    auto manager = ZMCustomerManager::shared();
    manager->authenticateWithEmail(account->email().value_or(""), password.value_or(""), [weak = weakSelf(), account, completion = std::move(completion)](OptionalError error) mutable {
        auto self = weak.lock();
        if (!self)
            return;
        // Sign-in comes first; only a failed sign-in creates a new customer from the account.
        if (!error) {
            if (auto current = ZMCustomer::currentCustomer()) {
                // The name just typed is the one the doctor uses.
                current->setFirstName(account->firstName());
                // The signed-in customer replaces the one built here and keeps the typed name.
                self->m_customer = current;
            }
            std::move(completion)(true);
            return;
        }
        ZMCustomerManager::shared()->createCustomer(account, [weak, account, completion = std::move(completion)](OptionalError error) mutable {
            auto self = weak.lock();
            if (!self)
                return;
            if (!error)
                self->m_customer = account;
            // Success means the account was created; any error fails the step, and the name page
            // shows its sorry alert.
            std::move(completion)(!error);
        });
    });
}

void ZMSDKSetupViewController::prepareCardPage()
{
    advanceTo(4);
    if (m_formField) {
        m_formField->setText("");
        // The same field is reused on page 4: it is emptied and switched to a number pad.
        m_formField->setKeyboardType(KeyboardType::NumberPad);
        // From here on the field holds the card's number.
        m_formField->setTextContentType(TextContentType::CreditCardNumber);
    }
    hideCards(false);
    // A fresh card is made for each visit to the page; the card views that are text fields edit it
    // directly, and the picker writes its expiry.
    auto card = std::make_shared<ZMCard>();
    m_creditCard = card;
    if (m_formField) {
        m_formField->becomeFirstResponder();
        m_formField->setNextField(expField());
    }
    for (auto& view : m_creditCardViews) {
        if (auto field = std::dynamic_pointer_cast<ZMTextField>(view))
            field->setTarget(card);
    }

    auto request = paymentRequest(ZMAppSettings::shared()->applePayMerchantID().value_or(""));
    auto current = ZMCustomer::currentCustomer();
    // The Apple Pay button appears only when the device can pay with the settings' merchant and
    // the current customer has Apple Pay on; otherwise it stays hidden from viewWillAppear.
    bool offered = payments::canSubmitPaymentRequest(request) && current && current->applePay();
    if (auto button = applePayButton(); button && offered) {
        button->setHidden(false);
        button->setUserInteractionEnabled(true);
    }
}

// MARK: Card page

payments::PaymentRequest ZMSDKSetupViewController::paymentRequest(const std::string& merchantIdentifier) const
{
    auto request = payments::paymentRequestWithMerchantIdentifier(merchantIdentifier);
    // Every request built here is in US dollars for the US.
    request.currencyCode = "USD";
    request.countryCode = "US";
    return request;
}

const std::shared_ptr<payments::APIClient>& ZMSDKSetupViewController::paymentsClient()
{
    // The payments client is keyed with the settings' publishable key, as the card step's is.
    if (!m_paymentsClient)
        m_paymentsClient = std::make_shared<payments::APIClient>(ZMAppSettings::shared()->stripePublishKey().value_or(""));
    return m_paymentsClient;
}

void ZMSDKSetupViewController::stepFive(StepCompletion completion)
{
    // Any missing piece fails the step at once; the outcome then advances only if Apple Pay was
    // chosen.
    if (!m_formField || m_formField->text().empty() || !m_creditCard || !m_customer) {
        std::move(completion)(false);
        return;
    }
    auto account = m_customer;
    paymentsClient()->createTokenWithCard(*m_creditCard, [weak = weakSelf(), account, completion = std::move(completion)](std::optional<payments::Token> token, OptionalError error) mutable {
        auto self = weak.lock();
        if (!self)
            return;
        // A token that comes with an error is dropped, and the account's token is overwritten
        // either way, so a failure clears it.
        if (error)
            token.reset();
        account->setApplePayToken(token);
        if (!token) {
            self->cardStepAnswered(false, std::move(completion));
            return;
        }
        // The token is stored by updating the customer; the step succeeds only when that update
        // reports no error.
        ZMCustomerManager::shared()->updateCustomer(account, [weak, completion = std::move(completion)](OptionalError error, bool) mutable {
            if (auto self = weak.lock())
                self->cardStepAnswered(!error, std::move(completion));
        });
    });
}

void ZMSDKSetupViewController::cardStepAnswered(bool stored, StepCompletion completion)
{
    if (stored) {
        std::move(completion)(true);
        return;
    }
    // A failure reports nothing: the page stays, and Next may try again.
    m_waitingForStep = false;
    // The completion is dropped here, so runStep's wrapper never runs and the directions are not
    // refreshed.
    ZMAlertView::presentAlertWithTitleMessageCancelButtonTitleAction(errorTitle, cardErrorMessage, std::nullopt, nullptr);
}

void ZMSDKSetupViewController::setExpirationPicker(std::shared_ptr<platform::interface::MonthYearPicker> picker)
{
    m_expirationPicker = std::move(picker);
    if (!m_expirationPicker)
        return;
    m_expirationPicker->setMonthPickerDelegate(sharedAs<ZMSDKSetupViewController>());
    // Years before the current one cannot be picked.
    m_expirationPicker->setMinimumYear(platform::foundation::calendarDate(platform::dispatch::now()).year);
}

void ZMSDKSetupViewController::monthPickerDidChangeDate(platform::interface::MonthYearPicker& picker)
{
    // Before the card page there is no card, so picker changes are ignored.
    if (!m_creditCard)
        return;
    m_creditCard->setExpMonth(static_cast<unsigned long>(picker.month()));
    // The card keeps a two-digit year, e.g. 2031 is stored as 31.
    m_creditCard->setExpYear(static_cast<unsigned long>(picker.year() % 100));
    if (auto field = expField()) {
        field->updateField();
        field->validate();
    }
}

// MARK: Apple Pay

void ZMSDKSetupViewController::useApplePay()
{
    // This is set even when the sheet cannot be shown, so a later card step without a number still
    // advances.
    m_applePay = true;
    auto request = paymentRequest(applePayMerchantIdentifier);
    // Nothing opens while another screen is already presented, e.g. a sheet that is still open.
    if (!payments::canSubmitPaymentRequest(request) || presentedViewController())
        return;
    // One summary line: the settings' white-label name with applePayAmount.
    request.paymentSummaryItems = { { ZMAppSettings::shared()->whiteLabeling().value_or(""), applePayAmount } };
    auto sheet = payments::PaymentAuthorizationViewController::create(request);
    if (!sheet) {
        ZMAlertView::presentAlertWithTitleMessageCancelButtonTitleAction(errorTitle, applePayErrorMessage, std::nullopt, nullptr);
        return;
    }
    sheet->setDelegate(sharedAs<ZMSDKSetupViewController>());
    // Like the system's sheet it lies over the screen, which stays on screen beneath it.
    sheet->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    presentViewController(sheet, true);
}

void ZMSDKSetupViewController::paymentAuthorizationViewControllerDidAuthorizePayment(payments::PaymentAuthorizationViewController& sheet,
    const payments::Payment& payment, payments::PaymentAuthorizationCompletion)
{
    auto account = m_customer;
    // Weak handles to both the screen and the sheet, so a late token neither keeps them alive nor
    // dismisses a sheet that is gone.
    std::weak_ptr<payments::PaymentAuthorizationViewController> weakSheet = std::static_pointer_cast<payments::PaymentAuthorizationViewController>(sheet.shared_from_this());
    paymentsClient()->createTokenWithPayment(payment, [weak = weakSelf(), weakSheet, account](std::optional<payments::Token> token, OptionalError error) {
        if (error)
            token.reset();
        // The token is recorded on the customer captured at authorization, even if the screen has
        // closed meanwhile.
        if (account)
            account->setApplePayToken(token);
        auto self = weak.lock();
        auto shown = weakSheet.lock();
        if (self && shown)
            self->dismissSheet(*shown);
    });
}

void ZMSDKSetupViewController::paymentAuthorizationViewControllerDidFinish(payments::PaymentAuthorizationViewController& sheet)
{
    dismissSheet(sheet);
}

void ZMSDKSetupViewController::dismissSheet(payments::PaymentAuthorizationViewController& sheet)
{
    // Only while the sheet is what the screen presents: dismissing otherwise would close the kit.
    if (presentedViewController().get() == &sheet && !sheet.isBeingDismissed())
        dismissViewControllerAnimated(true);
}

// MARK: Call start

void ZMSDKSetupViewController::stepSix(StepCompletion)
{
    // The ring player is normally made on appearance; this covers a screen that has none.
    if (!m_ringPlayer)
        m_ringPlayer = std::make_shared<ZMRingPlayer>();
    // One attempt per screen.
    if (!m_attempt->start(m_ringPlayer))
        return;
    // A request that cannot be sent ends the attempt at once as a no-doctor ending without an
    // error.
    if (!m_attempt->requestCall())
        didFailToReceiveSessionId(std::nullopt);
}

void ZMSDKSetupViewController::callAttemptRequestAnswered(const std::optional<std::string>& paymentMessage, const OptionalError& error)
{
    // A payment message takes precedence over an error; with neither, nothing happens.
    if (paymentMessage)
        didFailToAuthorizePayment(*paymentMessage);
    else if (error)
        didFailToReceiveSessionId(error);
}

void ZMSDKSetupViewController::callAttemptDoctorStartedCall(const std::shared_ptr<ZMTransaction>& transaction)
{
    callAcceptedWithTransaction(transaction);
}

void ZMSDKSetupViewController::callAcceptedWithTransaction(const std::shared_ptr<ZMTransaction>&)
{
    // The fade changes nothing on this screen. A repeated start opens nothing more; one after the
    // attempt ended tells the doctor's side that it is over.
    m_attempt->accept([] { });
}

void ZMSDKSetupViewController::callAttemptOpenCall()
{
    // Without a storyboard no call screen opens.
    auto board = storyboard();
    if (!board)
        return;
    // The call screen comes from this screen's storyboard by identifier; it is kept in m_callView
    // and shown without animation over this screen.
    auto call = board->instantiateViewControllerWithIdentifier<ZMCallViewController>(callSceneIdentifier);
    m_callView = call;
    call->setTransaction(transaction());
    presentViewController(call, false);
}

void ZMSDKSetupViewController::callAttemptRingTimedOut()
{
    // A ring that gets no answer ends like a denied call: no doctor and no error.
    callEndedOrDenied();
}

void ZMSDKSetupViewController::callEndedOrDenied()
{
    didFailToReceiveSessionId(std::nullopt);
}

void ZMSDKSetupViewController::didFailToReceiveSessionId(const OptionalError& error)
{
    m_attempt->endWithoutDoctor(error);
}

void ZMSDKSetupViewController::didFailToAuthorizePayment(const std::string&)
{
    // The message is not shown.
    m_attempt->endWithPaymentRefusal();
}

// Of the endings, only a payment refusal leads to shutdownCall here.
void ZMSDKSetupViewController::callAttemptEnded(ZMCallAttempt::Ending ending)
{
    // The ring has stopped; no other screen follows a no-doctor ending.
    if (ending == ZMCallAttempt::Ending::PaymentRefused)
        shutdownCall();
}

void ZMSDKSetupViewController::shutdownCall()
{
    // When the attempt reports that it did not shut down, the presentation is left alone.
    if (!m_attempt->shutDown())
        return;
    closeItsPresentation(*this);
}
