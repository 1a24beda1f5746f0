#pragma once

#include "Classes/Models/ZMCardParams.h"
#include "Platform/foundation/Json.h"
#include "Platform/payments/Card.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// A payment card the back end keeps for the customer, as the payments client decodes it. It is
// card parameters too, so a form bound to a saved card validates the same way.
class ZMCard : public ZMCardParams {
public:
    ZMCard() = default;
    explicit ZMCard(const platform::payments::Card& card);

    // The payments client's decoder: nothing when the object lacks "id", "last4", "brand",
    // "exp_month" or "exp_year".
    static std::shared_ptr<ZMCard> decodedObjectFromAPIResponse(const platform::foundation::Json& object);

    const std::string& cardId() const { return m_card.cardId; }
    std::optional<std::string> last4() const override { return m_card.last4; }
    platform::payments::CardBrand brand() const { return m_card.brand; }
    const platform::payments::Card& card() const { return m_card; }

    // "**** **** **** 4242".
    std::string last4WithRedaction() const;
    // The brand's glyph in the icon font "FontAwesome"; 0 for JCB and unknown brands.
    char16_t brandAsFontAwesomeChar() const;
    // That glyph as a one-character text (UTF-8), or nothing when there is none.
    std::optional<std::string> brandAsFontAwesomeString() const;

    // Besides the card parameters: "cardId", "last4" and "brand" (read only).
    Json valueForKey(const std::string& key) const override;

private:
    platform::payments::Card m_card;
};

using ZMCardList = std::vector<std::shared_ptr<ZMCard>>;
