#pragma once

#include "Platform/foundation/Text.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Small text operations shared by the models, the REST client and the form controls.

// The snake_case form of a camelCase name: every upper-case letter (A-Z) becomes "_" followed by
// the same letter in lower case; all other characters stay ("stripeCustomerId" -> "stripe_customer_id").
// A leading capital gives a leading "_", and each capital of a run gets its own "_".
std::string camelCaseToUnderscoreString(std::string_view name);

// The text with its first character lower-cased (A-Z) and the rest unchanged ("CustomerId" -> "customerId").
std::string unuppercaseString(std::string_view text);

// The text with its first character upper-cased (a-z) and the rest unchanged ("email" -> "Email").
std::string uppercaseFirstCharacter(std::string_view text);

// True for a well-formed e-mail address: a local part of letters, digits and ._%+-, one "@",
// then a domain of dot-separated labels (letters, digits, "-"; none empty, none starting or
// ending with "-") whose last label is at least two letters. False for nothing.
bool isValidEmailAddress(const std::optional<std::string>& address);

// The bytes read as UTF-8 text. Always a text: each byte that does not belong to a well-formed
// UTF-8 sequence becomes U+FFFD.
std::string stringUsingUTF8(std::span<const std::uint8_t> bytes);
std::string stringUsingUTF8(std::string_view bytes);

// The text without leading and trailing white space (blank, tab, line feed, carriage return,
// vertical tab, form feed).
using platform::foundation::trimmed;
