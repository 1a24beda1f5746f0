#pragma once

#include "Platform/foundation/Json.h"
#include "Platform/foundation/KeyValueObserving.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

// An ordered list of names (property names, message keys).
using ZMStringList = std::vector<std::string>;
// A table from text to text that keeps its insertion order: property name to JSON key, message key
// to message text, property name to the name shown to the user. `table["key"] = "text"` adds an
// entry or replaces one in place.
using ZMStringTable = nlohmann::ordered_map<std::string, std::string>;

// One row of a class's validation messages: the message key, the sentence shown in a step's
// alert, and the short text shown under a control (null: the key has no short text).
struct ZMValidationMessage {
    const char* key;
    const char* longMessage;
    const char* shortMessage;
};

// The table with the long (or the short) messages of the rows added, or replacing an entry of the
// same key in place.
ZMStringTable withValidationMessages(ZMStringTable table, std::span<const ZMValidationMessage> rows, bool longMessages);

// The message key of a field that only the back end can judge. A model that uses it maps it to
// itself in both message tables; a validating text field shows no valid or invalid icon for it.
inline constexpr const char* ZMModelRemoteValidationRequired = "remote validation required";

// What a form control needs of the object it is bound to: its properties read and written by
// name, the class-level message tables, and the validation messages of one property or of all.
// Writing a property by name announces the change to the observers of that key (see
// KeyValueObservable) after the value is in place.
class ZMModelValidatable : public platform::foundation::KeyValueObservable {
public:
    using Json = platform::foundation::Json;

    ~ZMModelValidatable() override = default;

    // Class-level tables; they read no state of the instance.
    // Message key to the sentence shown in a step's alert.
    virtual ZMStringTable longValidationMessages() const = 0;
    // Message key to the short text shown under a control.
    virtual ZMStringTable shortValidationMessages() const = 0;
    // Property name to the name used in long messages ("First Name").
    virtual ZMStringTable longPropertyNames() const = 0;

    // Property name to short message for every invalid property of the validated list, or nothing
    // when all of them are valid (never an empty table).
    virtual std::optional<ZMStringTable> validationMessages() const = 0;
    // The long or short message of one property, or nothing when the property is valid. Nothing,
    // too, for no key or for a key path (a name containing ".").
    virtual std::optional<std::string> validationMessageForKey(const std::optional<std::string>& key, bool longMessage) const = 0;

    // The value of a property by name as JSON; null when it holds no value.
    virtual Json valueForKey(const std::string& key) const = 0;
    // Writes a property by name; null leaves it without a value.
    virtual void setValueForKey(const std::string& key, const Json& value) = 0;

    // The message tables every validatable object starts from:
    // long: "required" -> "${longPropertyName} is required.", "yes" -> "All boxes must be checked.";
    // short: "required" -> "required".
    static ZMStringTable baseLongValidationMessages();
    static ZMStringTable baseShortValidationMessages();
};
