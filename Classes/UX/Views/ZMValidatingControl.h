#pragma once

#include "Classes/Models/ZMModelValidatable.h"

#include <memory>
#include <optional>
#include <string>

// A form control bound to one property of a validatable model object (its target, held
// weakly): the setup steps bind their controls, validate them and ask them for messages.
class ZMValidatingControl {
public:
    virtual ~ZMValidatingControl() = default;

    // Refreshes the control's message and state from its target.
    virtual void validate() = 0;
    virtual std::shared_ptr<ZMModelValidatable> target() const = 0;
    virtual void setTarget(const std::shared_ptr<ZMModelValidatable>& target) = 0;
    // The key path of the bound property in the target.
    virtual const std::string& targetProperty() const = 0;
    virtual void setTargetProperty(std::string targetProperty) = 0;
    // Whether the control shows the valid state.
    virtual bool isValid() const = 0;
    // The target's long and short messages for the bound property; nothing without a target.
    virtual std::optional<std::string> longValidationMessage() const = 0;
    virtual std::optional<std::string> shortValidationMessage() const = 0;
};
