#pragma once

#include "Platform/foundation/Error.h"
#include "Platform/interface/MonthYearPicker.h"
#include "Platform/payments/APIClient.h"
#include "Platform/paymentsheet/PaymentAuthorizationViewController.h"
#include "ZumiSDK/ZMSDKSetupSubviewController.h"

#include <functional>
#include <memory>
#include <optional>

class ZMButton;
class ZMCard;
class ZMCardParams;
class ZMTextField;

// The card step: the user types a card (or picks its expiry on the month-and-year picker) or
// chooses Apple Pay. On next the typed card becomes a token of the payments client, the card is
// stored with the back end, the cards the customer had before are removed, the customer is
// updated and the container moves on. With Apple Pay the test sheet authorises a payment whose
// token is stored as a card the same way.
class ZMSDKCardSetupSubviewController : public ZMSDKSetupSubviewController
    , public platform::interface::MonthYearPickerDelegate
    , public platform::payments::PaymentAuthorizationViewControllerDelegate {
    ZUMI_UI_OBJECT(ZMSDKCardSetupSubviewController, ZMSDKSetupSubviewController)
public:
    static void registerClass(platform::ui::ClassBuilder<ZMSDKCardSetupSubviewController>&);

    static constexpr const char* cardErrorMessage = "We had some trouble validating your card.";
    static constexpr const char* submittingStatus = "Submitting Payment";
    static constexpr const char* applePayErrorTitle = "Error";
    static constexpr const char* applePayErrorMessage = "We weren't able to use Apple Pay. Make sure your Apple Pay is authorized and try again.";
    static constexpr const char* applePayAmount = "100.00";
    static constexpr const char* currencyCode = "USD";
    static constexpr const char* countryCode = "US";

    // The card as typed, made on first use and kept for the step's life.
    std::shared_ptr<ZMModelValidatable> target() override;
    std::shared_ptr<ZMCardParams> card();

    void viewDidLoad() override;
    // The step's preparation, then a fresh payments client and the Apple Pay button shown only
    // where the device can pay.
    void viewWillAppear(bool animated) override;

    // Outlets.
    std::shared_ptr<ZMButton> useApplePayButton() const { return m_useApplePayButton.lock(); }
    std::shared_ptr<ZMTextField> expirationField() const { return m_expirationField; }
    std::shared_ptr<platform::interface::MonthYearPicker> expirationPicker() const { return m_expirationPicker; }
    // The step becomes the picker's delegate; no year before the current one.
    void setExpirationPicker(std::shared_ptr<platform::interface::MonthYearPicker> picker);
    const std::shared_ptr<platform::payments::APIClient>& stripeClient() const { return m_stripeClient; }

    void monthPickerDidChangeDate(platform::interface::MonthYearPicker& picker) override;
    // Stores the typed card; does nothing while a card (the typed one or Apple Pay's) is being stored.
    void nextButtonPressed() override;
    // Stores a card from a payments-client token: the card is created, then the cards listed
    // before are removed, then the customer is updated.
    void createCard(const platform::payments::Token& token);
    void presentCardValidationError();
    void useApplePay(const std::shared_ptr<platform::ui::Object>& sender);

    void paymentAuthorizationViewControllerDidAuthorizePayment(platform::payments::PaymentAuthorizationViewController& sheet,
        const platform::payments::Payment& payment, platform::payments::PaymentAuthorizationCompletion completion) override;
    void paymentAuthorizationViewControllerDidFinish(platform::payments::PaymentAuthorizationViewController& sheet) override;

protected:
    bool isExcusedByApplePay() const override { return true; }

private:
    platform::payments::PaymentRequest paymentRequest() const;
    // One road of storing a card at a time, from its token to the customer's update: the step is
    // busy from here until the road ends.
    void startStoring();
    // The road ends with the card text.
    void storingFailed();
    // The completion of a stage after the token: on success the road goes on with `next`; an
    // error ends it with the card text and takes the status bar away.
    std::function<void(platform::foundation::OptionalError)> thenStoring(void (ZMSDKCardSetupSubviewController::*next)());
    // Removes the old cards one by one, then updates the customer.
    void removeOldCards();
    void updateCustomer();
    void dismissSheet(platform::payments::PaymentAuthorizationViewController& sheet);

    std::shared_ptr<ZMCardParams> m_card;
    std::shared_ptr<platform::payments::APIClient> m_stripeClient;
    std::weak_ptr<ZMButton> m_useApplePayButton;
    std::shared_ptr<ZMTextField> m_expirationField;
    std::shared_ptr<platform::interface::MonthYearPicker> m_expirationPicker;
    // The cards the customer listed when the card in flight was asked for: removed once it is stored.
    std::vector<std::shared_ptr<ZMCard>> m_oldCards;
    bool m_storing { false };
};
