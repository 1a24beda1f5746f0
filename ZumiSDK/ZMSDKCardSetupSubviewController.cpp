/*
 * Runs the card step's storing chain. A payments-client token, from the typed card on Next or from
 * an Apple Pay authorisation, is created as a card; each card listed before is then destroyed in
 * turn, and the customer is updated before the container continues. m_storing marks the chain as
 * running, and thenStoring links the asynchronous stages, ending the chain on error with the card
 * message. Callbacks hold the step weakly, so a step that is gone stops the chain.
 */
#include "ZumiSDK/ZMSDKCardSetupSubviewController.h"

#include "Classes/Managers/ZMCardManager.h"
#include "Classes/Managers/ZMCustomerManager.h"
#include "Classes/Models/ZMAppSettings.h"
#include "Classes/Models/ZMCardParams.h"
#include "Classes/Models/ZMCustomer.h"
#include "Classes/UX/Views/ZMAlertView.h"
#include "Classes/UX/Views/ZMButton.h"
#include "Classes/UX/Views/ZMTextField.h"
#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/Dates.h"
#include "Platform/foundation/UserDefaults.h"
#include "Platform/interface/StatusBarOverlay.h"
#include "ZumiSDK/ZMSDKSetupContainerViewController.h"

using namespace platform::ui;
using platform::foundation::OptionalError;
using platform::interface::StatusBarOverlay;
namespace payments = platform::payments;

void ZMSDKCardSetupSubviewController::registerClass(ClassBuilder<ZMSDKCardSetupSubviewController>& c)
{
    // The picker outlet goes through its setter, so that connecting it also sets its delegate and
    // minimum year.
    c.outlet("useApplePayButton", &ZMSDKCardSetupSubviewController::m_useApplePayButton)
        .outlet("expirationField", &ZMSDKCardSetupSubviewController::m_expirationField)
        .outlet("expirationPicker", &ZMSDKCardSetupSubviewController::setExpirationPicker)
        .action("useApplePay:", &ZMSDKCardSetupSubviewController::useApplePay);
}

ZUMI_UI_REGISTER(ZMSDKCardSetupSubviewController)

std::shared_ptr<ZMCardParams> ZMSDKCardSetupSubviewController::card()
{
    // Made lazily and kept, so validation through target(), the picker and token creation all work
    // on the same object.
    if (!m_card)
        m_card = std::make_shared<ZMCardParams>();
    return m_card;
}

std::shared_ptr<ZMModelValidatable> ZMSDKCardSetupSubviewController::target()
{
    return card();
}

void ZMSDKCardSetupSubviewController::viewDidLoad()
{
    ZMSDKSetupSubviewController::viewDidLoad();
    // The field's input becomes the picker only when both outlets are connected.
    if (m_expirationField && m_expirationPicker)
        m_expirationField->setInputView(m_expirationPicker);
}

payments::PaymentRequest ZMSDKCardSetupSubviewController::paymentRequest() const
{
    // The merchant id comes from the app settings; currency and country are fixed to USD and US.
    auto request = payments::paymentRequestWithMerchantIdentifier(ZMAppSettings::shared()->applePayMerchantID().value_or(""));
    request.currencyCode = currencyCode;
    request.countryCode = countryCode;
    return request;
}

void ZMSDKCardSetupSubviewController::viewWillAppear(bool animated)
{
    ZMSDKSetupSubviewController::viewWillAppear(animated);
    // A new client each time the step appears, with the publish key read at that moment;
    // startStoring makes one only when none exists yet.
    m_stripeClient = std::make_shared<payments::APIClient>(ZMAppSettings::shared()->stripePublishKey().value_or(""));
    // The button is hidden and disabled together wherever the device cannot submit the request.
    bool canPay = payments::canSubmitPaymentRequest(paymentRequest());
    if (auto button = m_useApplePayButton.lock()) {
        button->setHidden(!canPay);
        button->setUserInteractionEnabled(canPay);
    }
}

void ZMSDKCardSetupSubviewController::setExpirationPicker(std::shared_ptr<platform::interface::MonthYearPicker> picker)
{
    m_expirationPicker = std::move(picker);
    if (!m_expirationPicker)
        return;
    // The step becomes the delegate, so monthPickerDidChangeDate fills the card.
    m_expirationPicker->setMonthPickerDelegate(sharedAs<ZMSDKCardSetupSubviewController>());
    // The minimum is the year of the current calendar date.
    m_expirationPicker->setMinimumYear(platform::foundation::calendarDate(platform::dispatch::now()).year);
}

void ZMSDKCardSetupSubviewController::monthPickerDidChangeDate(platform::interface::MonthYearPicker& picker)
{
    auto typed = card();
    typed->setExpMonth(static_cast<unsigned long>(picker.month()));
    // The card keeps only the year's last two digits, the remainder after dividing by 100.
    typed->setExpYear(static_cast<unsigned long>(picker.year() % 100));
    if (m_expirationField) {
        // The field reloads from the card and is validated again, so it shows and checks the
        // picked value.
        m_expirationField->updateField();
        m_expirationField->validate();
    }
}

void ZMSDKCardSetupSubviewController::nextButtonPressed()
{
    auto container = setupContainerViewController();
    // One card is stored at a time: while an Apple Pay card is still on its way, Next waits for it.
    if (!container || m_storing)
        return;
    // An invalid card shows its first validation message, stores nothing and leaves m_storing
    // false.
    if (!isValid()) {
        ZMAlertView::presentAlertWithTitleMessageCancelButtonTitleAction(std::nullopt, firstValidationMessage(), std::nullopt, nullptr);
        return;
    }
    container->setIsLoading(true);
    // Started before the token request, so the old cards are recorded and a second Next is
    // refused.
    startStoring();
    std::weak_ptr<ZMSDKCardSetupSubviewController> weakSelf = sharedAs<ZMSDKCardSetupSubviewController>();
    // A missing token counts as a failure just like an error; the callback does nothing once the
    // step is gone.
    m_stripeClient->createTokenWithCard(*card(), [weakSelf](std::optional<payments::Token> token, OptionalError error) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (error || !token) {
            self->storingFailed();
            return;
        }
        self->createCard(*token);
    });
}

void ZMSDKCardSetupSubviewController::startStoring()
{
    m_storing = true;
    auto setupCustomer = customer();
    // Without a customer or a card list the record is empty, and removeOldCards goes straight to
    // the customer's update.
    m_oldCards = setupCustomer && setupCustomer->stripeCards() ? *setupCustomer->stripeCards() : ZMCardList {};
    if (!m_stripeClient)
        m_stripeClient = std::make_shared<payments::APIClient>(ZMAppSettings::shared()->stripePublishKey().value_or(""));
}

void ZMSDKCardSetupSubviewController::storingFailed()
{
    m_storing = false;
    // Clears the busy flag first, so Next can start a new chain; the message shows only through a
    // container.
    presentCardValidationError();
}

std::function<void(OptionalError)> ZMSDKCardSetupSubviewController::thenStoring(void (ZMSDKCardSetupSubviewController::*next)())
{
    // On success the chain goes on with the member that next points to, and the overlay stays up.
    // Otherwise the overlay is dismissed, and storingFailed runs only if the step still lives.
    return [weakSelf = std::weak_ptr<ZMSDKCardSetupSubviewController>(sharedAs<ZMSDKCardSetupSubviewController>()), next](OptionalError error) {
        auto self = weakSelf.lock();
        if (self && !error) {
            (self.get()->*next)();
            return;
        }
        if (self)
            self->storingFailed();
        StatusBarOverlay::dismiss();
    };
}

void ZMSDKCardSetupSubviewController::createCard(const payments::Token& token)
{
    // The overlay stays up until the customer update completes or a stage fails.
    StatusBarOverlay::showWithStatus(submittingStatus);
    // A failed creation removes nothing: the cards stored before stay.
    ZMCardManager::shared()->create(token.tokenId, [then = thenStoring(&ZMSDKCardSetupSubviewController::removeOldCards)](std::optional<std::string>, OptionalError error) {
        then(std::move(error));
    });
}

void ZMSDKCardSetupSubviewController::removeOldCards()
{
    // Entries that are null or have an empty card id are skipped. For example, [null, A, B with
    // empty id] destroys A, then drops B and updates the customer.
    while (!m_oldCards.empty() && (!m_oldCards.front() || m_oldCards.front()->cardId().empty()))
        m_oldCards.erase(m_oldCards.begin());
    if (m_oldCards.empty()) {
        updateCustomer();
        return;
    }
    auto card = m_oldCards.front();
    // Taken off the list before the request, so the call made after a successful removal moves on
    // to the next card.
    m_oldCards.erase(m_oldCards.begin());
    // After a failed removal the new card is stored; the cards not yet removed stay listed and go
    // on the next try.
    ZMCardManager::shared()->destroy(card, thenStoring(&ZMSDKCardSetupSubviewController::removeOldCards));
}

void ZMSDKCardSetupSubviewController::updateCustomer()
{
    auto setupCustomer = customer();
    // Without a customer the chain ends here: busy cleared, overlay dismissed, and the container
    // is not moved on.
    if (!setupCustomer) {
        m_storing = false;
        StatusBarOverlay::dismiss();
        return;
    }
    std::weak_ptr<ZMSDKCardSetupSubviewController> weakSelf = sharedAs<ZMSDKCardSetupSubviewController>();
    ZMCustomerManager::shared()->updateCustomer(setupCustomer, [weakSelf, setupCustomer](OptionalError error, bool) {
        if (auto self = weakSelf.lock()) {
            if (!error) {
                // On success the setup customer takes the current customer's card list, so the
                // next startStoring records the new card as old.
                if (auto current = ZMCustomer::currentCustomer())
                    setupCustomer->setStripeCards(current->stripeCards());
            }
            // The busy flag is cleared before continueUnless receives the error.
            self->m_storing = false;
            self->continueUnless(error);
        }
        // Dismissed whether or not the step still lives.
        StatusBarOverlay::dismiss();
    });
}

void ZMSDKCardSetupSubviewController::presentCardValidationError()
{
    // The message shows only while a container exists.
    if (auto container = setupContainerViewController())
        container->presentErrorMessage(cardErrorMessage);
}

void ZMSDKCardSetupSubviewController::useApplePay(const std::shared_ptr<Object>&)
{
    // Written before any check, so the default is set even when no sheet appears.
    platform::foundation::UserDefaults::standard()->setObject("applePay", platform::foundation::Json(true));
    auto request = paymentRequest();
    auto current = ZMCustomer::currentCustomer();
    // Returns silently when the device cannot pay, no customer is current or the current customer
    // has Apple Pay off.
    if (!payments::canSubmitPaymentRequest(request) || !current || !current->applePay())
        return;
    // One summary item: the white-label name with the fixed amount.
    request.paymentSummaryItems = { { ZMAppSettings::shared()->whiteLabeling().value_or(""), applePayAmount } };
    auto sheet = payments::PaymentAuthorizationViewController::create(request);
    // A sheet that cannot be made shows an alert instead.
    if (!sheet) {
        ZMAlertView::presentAlertWithTitleMessageCancelButtonTitleButtonTitleActionCancelAction(applePayErrorTitle, applePayErrorMessage, "OK", std::nullopt, nullptr, nullptr);
        return;
    }
    sheet->setDelegate(sharedAs<ZMSDKCardSetupSubviewController>());
    presentViewController(sheet, true);
}

void ZMSDKCardSetupSubviewController::paymentAuthorizationViewControllerDidAuthorizePayment(payments::PaymentAuthorizationViewController& sheet,
    const payments::Payment& payment, payments::PaymentAuthorizationCompletion completion)
{
    // This road starts without checking m_storing; it records the old cards and makes sure a
    // client exists.
    startStoring();
    std::weak_ptr<ZMSDKCardSetupSubviewController> weakSelf = sharedAs<ZMSDKCardSetupSubviewController>();
    // Held weakly, so the token callback does not keep the sheet alive.
    std::weak_ptr<payments::PaymentAuthorizationViewController> weakSheet = std::static_pointer_cast<payments::PaymentAuthorizationViewController>(sheet.shared_from_this());
    m_stripeClient->createTokenWithPayment(payment, [weakSelf, weakSheet, completion = std::move(completion)](std::optional<payments::Token> token, OptionalError error) mutable {
        bool made = token && !error;
        // The sheet learns the outcome, so that it can close.
        if (completion)
            std::move(completion)(made ? payments::PaymentAuthorizationStatus::Success : payments::PaymentAuthorizationStatus::Failure);
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (made)
            self->createCard(*token);
        else
            self->storingFailed();
        // dismissSheet acts only while this sheet is the one presented.
        if (auto sheet = weakSheet.lock())
            self->dismissSheet(*sheet);
        // The responder field's next-field link is cleared before editing ends in the step's view.
        if (auto ownView = self->viewIfLoaded()) {
            if (auto field = std::dynamic_pointer_cast<ZMTextField>(ownView->findFirstResponder()))
                field->setNextField(nullptr);
            ownView->endEditing(true);
        }
    });
}

void ZMSDKCardSetupSubviewController::paymentAuthorizationViewControllerDidFinish(payments::PaymentAuthorizationViewController& sheet)
{
    // This may follow a dismissal already begun after authorisation; dismissSheet's check makes
    // that second call do nothing.
    dismissSheet(sheet);
}

void ZMSDKCardSetupSubviewController::dismissSheet(payments::PaymentAuthorizationViewController& sheet)
{
    // Only while the sheet is what the kit presents: dismissing otherwise would close the kit.
    auto presented = presentedViewController();
    // A sheet that is already closing is not dismissed again, so authorisation followed by finish
    // closes it once.
    if (presented.get() == &sheet && !sheet.isBeingDismissed())
        dismissViewControllerAnimated(true);
}
