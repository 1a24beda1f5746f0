/*
 * Percent- and form-decoding of text that clients send, and splitting of "a=1&b=2" strings into
 * ordered fields or a map by name; formFieldMap builds on parseFormFields, which decodes each name
 * and value with formDecode.
 */
#include "FormEncoding.h"

#include "Platform/foundation/Hex.h"

namespace servicesim {

namespace {

std::string decode(std::string_view text, bool plusIsSpace)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (plusIsSpace && text[i] == '+') {
            result.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() && platform::foundation::hexValue(text[i + 1]) >= 0 && platform::foundation::hexValue(text[i + 2]) >= 0) {
            // A "%" is decoded only when both following characters give hexValue a non-negative
            // result: "%41" gives 4 * 16 + 1 = 65, "A". A trailing "%4" or a "%zz" falls to the
            // last branch and is copied as it stands.
            result.push_back(static_cast<char>(platform::foundation::hexValue(text[i + 1]) * 16 + platform::foundation::hexValue(text[i + 2])));
            i += 2;
        } else {
            result.push_back(text[i]);
        }
    }
    return result;
}

}

std::string percentDecode(std::string_view text)
{
    return decode(text, false);
}

std::string formDecode(std::string_view text)
{
    return decode(text, true);
}

FormFields parseFormFields(std::string_view text)
{
    FormFields fields;
    while (!text.empty()) {
        auto amp = text.find('&');
        auto piece = text.substr(0, amp);
        // The last piece (no "&" left) empties the text and ends the loop, so "a=1&&b" yields
        // "a=1", "" (skipped) and "b".
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (piece.empty())
            continue;
        auto eq = piece.find('=');
        if (eq == std::string_view::npos)
            fields.emplace_back(formDecode(piece), "");
        else
            fields.emplace_back(formDecode(piece.substr(0, eq)), formDecode(piece.substr(eq + 1)));
    }
    return fields;
}

std::map<std::string, std::string> formFieldMap(std::string_view text, RepeatedField repeated)
{
    std::map<std::string, std::string> map;
    for (auto& [name, value] : parseFormFields(text)) {
        // KeepLast overwrites an earlier value, while emplace leaves an existing name untouched,
        // so "a=1&a=2" maps a to "2" or to "1".
        if (repeated == RepeatedField::KeepLast)
            map.insert_or_assign(std::move(name), std::move(value));
        else
            map.emplace(std::move(name), std::move(value));
    }
    return map;
}

}
