/*
 * Holds a card as the user typed it, for APIClient::formEncodedCard to read through the getters.
 * Optional strings stay empty until set, and an empty one is left out of the form body. Month and
 * year use 0 as "unset". last4 is virtual and is defined alongside the card decoders.
 */
#pragma once

#include <optional>
#include <string>

namespace platform::payments {

// A card as the user typed it, for tokenisation. Month and year are 0 while unset.
class CardParams {
public:
    // A virtual destructor because last4 is virtual, so deleting through a CardParams pointer also
    // runs a subclass's destructor.
    virtual ~CardParams() = default;

    const std::optional<std::string>& number() const { return m_number; }
    // The value is stored as given, spaces included. Passing nullopt drops the field from the form
    // body.
    void setNumber(std::optional<std::string> number) { m_number = std::move(number); }
    unsigned long expMonth() const { return m_expMonth; }
    // No range check is made here; any value is kept, and 0 means the field is left out of the
    // body.
    void setExpMonth(unsigned long month) { m_expMonth = month; }
    unsigned long expYear() const { return m_expYear; }
    void setExpYear(unsigned long year) { m_expYear = year; }
    const std::optional<std::string>& cvc() const { return m_cvc; }
    // Stored unchecked; CardValidator judges the typed texts separately.
    void setCvc(std::optional<std::string> cvc) { m_cvc = std::move(cvc); }
    const std::optional<std::string>& name() const { return m_name; }
    void setName(std::optional<std::string> name) { m_name = std::move(name); }
    const std::optional<std::string>& addressZip() const { return m_addressZip; }
    void setAddressZip(std::optional<std::string> zip) { m_addressZip = std::move(zip); }
    const std::optional<std::string>& addressCountry() const { return m_addressCountry; }
    void setAddressCountry(std::optional<std::string> country) { m_addressCountry = std::move(country); }
    const std::optional<std::string>& currency() const { return m_currency; }
    void setCurrency(std::optional<std::string> currency) { m_currency = std::move(currency); }

    // The last four digits of the number, when it has four.
    virtual std::optional<std::string> last4() const;

private:
    std::optional<std::string> m_number;
    unsigned long m_expMonth { 0 };
    unsigned long m_expYear { 0 };
    std::optional<std::string> m_cvc;
    std::optional<std::string> m_name;
    std::optional<std::string> m_addressZip;
    std::optional<std::string> m_addressCountry;
    std::optional<std::string> m_currency;
};

}
