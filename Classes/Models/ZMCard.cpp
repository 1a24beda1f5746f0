/*
 * Wraps a card decoded by the payments client and copies its expiry, name, address and currency
 * into the inherited card parameters, so exp() and the form bindings can read them. The number and
 * CVC are not copied. The brand becomes an icon-font code point and its UTF-8 text, and the
 * decoded id, last4 and brand can be read by key.
 */
#include "Classes/Models/ZMCard.h"

using platform::foundation::Json;
using platform::payments::CardBrand;

ZMCard::ZMCard(const platform::payments::Card& card)
    : m_card(card)
{
    setExpMonth(card.expMonth);
    setExpYear(card.expYear);
    setName(card.name);
    setAddressZip(card.addressZip);
    setAddressCountry(card.addressCountry);
    setCurrency(card.currency);
}

std::shared_ptr<ZMCard> ZMCard::decodedObjectFromAPIResponse(const Json& object)
{
    auto card = platform::payments::Card::decodedObjectFromAPIResponse(object);
    // A decode failure gives a null pointer, not an empty card.
    if (!card)
        return nullptr;
    return std::make_shared<ZMCard>(*card);
}

std::string ZMCard::last4WithRedaction() const
{
    return "**** **** **** " + m_card.last4;
}

char16_t ZMCard::brandAsFontAwesomeChar() const
{
    switch (m_card.brand) {
    case CardBrand::Visa:
        return 0xF1F0;
    case CardBrand::Amex:
        return 0xF1F3;
    case CardBrand::MasterCard:
        return 0xF1F1;
    case CardBrand::Discover:
        return 0xF1F2;
    case CardBrand::DinersClub:
        return 0xF24C;
    case CardBrand::JCB:
    case CardBrand::Unknown:
        break;
    }
    return 0;
}

std::optional<std::string> ZMCard::brandAsFontAwesomeString() const
{
    char16_t code = brandAsFontAwesomeChar();
    if (code == 0)
        return std::nullopt;
    // Every glyph lies in U+0800...U+FFFF: three UTF-8 bytes.
    std::string text;
    // Code point 0xF1F0 gives bytes 0xEF, 0x87 and 0xB0: the top four bits after the 1110 lead,
    // then two six-bit groups, each after a 10 mark.
    text.push_back(static_cast<char>(0xE0 | (code >> 12)));
    text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    return text;
}

Json ZMCard::valueForKey(const std::string& key) const
{
    if (key == "cardId")
        return m_card.cardId;
    if (key == "last4")
        return m_card.last4;
    if (key == "brand")
        return platform::payments::stringFromBrand(m_card.brand);
    return ZMCardParams::valueForKey(key);
}
