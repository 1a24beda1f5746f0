#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace servicesim {

// Decoding of what clients send percent-encoded. An escape that is not "%" and two hex digits
// is kept as it stands.

// "%41" becomes "A"; "+" stays "+" (path segments).
std::string percentDecode(std::string_view text);
// As percentDecode, and "+" becomes a space (query strings and form bodies).
std::string formDecode(std::string_view text);

using FormFields = std::vector<std::pair<std::string, std::string>>;

// The fields of "a=1&b=2" (a query without "?" or an "application/x-www-form-urlencoded" body),
// in order, repeated names included; names and values form-decoded. Empty pieces are skipped;
// a piece without "=" is a name with an empty value.
FormFields parseFormFields(std::string_view text);

// Which value a name that appears more than once keeps in a field map.
enum class RepeatedField {
    KeepFirst,
    KeepLast,
};

// The fields as a map by name.
std::map<std::string, std::string> formFieldMap(std::string_view text, RepeatedField repeated);

}
