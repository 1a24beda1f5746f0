#pragma once

#include "Classes/Models/ZMCard.h"
#include "Classes/Models/ZMModel.h"
#include "Platform/payments/Token.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class ZMConsent;

// The person who uses the kit: the device account with its back-end id and login token, names,
// password fields, consent to the terms, card-processor data and referral codes. The class also
// holds the one current customer of the process, whose token the REST client sends; making a
// customer current remembers it across runs (e-mail and first name in the user defaults, token and
// id in the keychain through ZMUserData).
class ZMCustomer : public ZMModel {
    ZM_MODEL(ZMCustomer)

public:
    // The current customer, or nothing.
    static std::shared_ptr<ZMCustomer> currentCustomer();
    // Ends the current customer's session: its keychain items go unless it uses Touch ID, the slot
    // empties and "loggedIn" becomes false. Without a current customer nothing changes.
    static void resetCurrentCustomer();
    // resetCurrentCustomer(), then the last customer's e-mail and first name are forgotten and
    // "lastCustomerUsesTouchId" becomes false.
    static void removeCurrentCustomer();
    // Deletes the current customer's keychain items and sets "loggedIn" to false; the customer
    // stays current.
    static void clearCurrentCustomerAuthenticaiton();

    // Makes this customer the current one and remembers it.
    void useAsCurrentCustomer();

    std::optional<std::int64_t> customerId() const { return integerForKey("customerId"); }
    void setCustomerId(std::optional<std::int64_t> value) { setIntegerForKey("customerId", value); }
    std::optional<std::string> authenticationToken() const { return stringForKey("authenticationToken"); }
    void setAuthenticationToken(std::optional<std::string> value) { setStringForKey("authenticationToken", std::move(value)); }
    std::optional<double> credit() const { return numberForKey("credit"); }
    void setCredit(std::optional<double> value) { setNumberForKey("credit", value); }
    std::optional<std::string> email() const { return stringForKey("email"); }
    void setEmail(std::optional<std::string> value) { setStringForKey("email", std::move(value)); }
    std::optional<std::string> firstName() const { return stringForKey("firstName"); }
    void setFirstName(std::optional<std::string> value) { setStringForKey("firstName", std::move(value)); }
    std::optional<std::string> lastName() const { return stringForKey("lastName"); }
    void setLastName(std::optional<std::string> value) { setStringForKey("lastName", std::move(value)); }
    std::optional<std::string> password() const { return stringForKey("password"); }
    void setPassword(std::optional<std::string> value) { setStringForKey("password", std::move(value)); }
    std::optional<std::string> passwordConfirmation() const { return stringForKey("passwordConfirmation"); }
    void setPasswordConfirmation(std::optional<std::string> value) { setStringForKey("passwordConfirmation", std::move(value)); }
    std::optional<std::string> stripeToken() const { return stringForKey("stripeToken"); }
    void setStripeToken(std::optional<std::string> value) { setStringForKey("stripeToken", std::move(value)); }
    std::optional<std::string> stripeCustomerId() const { return stringForKey("stripeCustomerId"); }
    void setStripeCustomerId(std::optional<std::string> value) { setStringForKey("stripeCustomerId", std::move(value)); }
    std::optional<bool> agreedToTerms() const { return boolForKey("agreedToTerms"); }
    void setAgreedToTerms(std::optional<bool> value) { setBoolForKey("agreedToTerms", value); }
    std::optional<std::string> championCode() const { return stringForKey("championCode"); }
    void setChampionCode(std::optional<std::string> value) { setStringForKey("championCode", std::move(value)); }
    std::optional<bool> usesTouchId() const { return boolForKey("usesTouchId"); }
    void setUsesTouchId(std::optional<bool> value) { setBoolForKey("usesTouchId", value); }
    std::optional<std::string> signUpChampionCode() const { return stringForKey("signUpChampionCode"); }
    void setSignUpChampionCode(std::optional<std::string> value) { setStringForKey("signUpChampionCode", std::move(value)); }

    // Not mapped: the stored cards, loaded after sign-in and by the card step.
    const std::optional<ZMCardList>& stripeCards() const { return m_stripeCards; }
    void setStripeCards(std::optional<ZMCardList> cards) { m_stripeCards = std::move(cards); }
    // Not mapped: the Apple Pay token whose id the call request sends.
    const std::optional<platform::payments::Token>& applePayToken() const { return m_applePayToken; }
    void setApplePayToken(std::optional<platform::payments::Token> token) { m_applePayToken = std::move(token); }
    // The standard user default "applePay"; false while it was never written.
    bool applePay() const;
    // First name, one blank, last name.
    std::string fullName() const;
    // The customer's consents, made on first use with this customer as theirs; the same object
    // afterwards, as long as the customer lives. Main thread.
    std::shared_ptr<ZMConsent> consent();

    // customerId, agreedToTerms, authenticationToken, credit, email, firstName, lastName, password,
    // passwordConfirmation, stripeToken, stripeCustomerId, agreedToTerms, championCode,
    // usesTouchId, signUpChampionCode.
    ZMStringList copies() const override;
    ZMStringTable longValidationMessages() const override;
    ZMStringTable shortValidationMessages() const override;
    ZMStringTable longPropertyNames() const override;
    // firstName, lastName.
    ZMStringList validates() const override;
    ZMStringList validatesPresence() const override;

    // Validators: a message code, or nothing when the value is acceptable.
    std::optional<std::string> validateAgreedToTerms() const;
    std::optional<std::string> validateEmail() const;
    std::optional<std::string> validatePassword() const;
    std::optional<std::string> validatePasswordConfirmation() const;

private:
    std::optional<ZMCardList> m_stripeCards;
    std::optional<platform::payments::Token> m_applePayToken;
    std::shared_ptr<ZMConsent> m_consent;
};
