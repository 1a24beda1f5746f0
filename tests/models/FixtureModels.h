#pragma once

#include "Classes/Models/ZMModel.h"

// Small models for the model base's tests, shaped like the kit's own.

// A doctor-like model nested in the customer below.
class FixtureDoctor : public ZMModel {
    ZM_MODEL(FixtureDoctor)

public:
    std::optional<std::string> name() const { return stringForKey("name"); }
    void setName(std::optional<std::string> name) { setStringForKey("name", std::move(name)); }

    ZMStringList copies() const override { return { "name", "city" }; }
};

// A customer-like model, registered under a module-qualified name so its id key is `customerId`.
class FixtureCustomer : public ZMModel {
    ZM_MODEL(FixtureCustomer)

public:
    std::optional<std::int64_t> customerId() const { return integerForKey("customerId"); }
    void setCustomerId(std::optional<std::int64_t> id) { setIntegerForKey("customerId", id); }
    std::optional<std::string> firstName() const { return stringForKey("firstName"); }
    void setFirstName(std::optional<std::string> name) { setStringForKey("firstName", std::move(name)); }
    std::optional<std::string> email() const { return stringForKey("email"); }
    void setEmail(std::optional<std::string> email) { setStringForKey("email", std::move(email)); }
    std::optional<std::string> creditCardHint() const { return stringForKey("creditCardHint"); }
    void setCreditCardHint(std::optional<std::string> hint) { setStringForKey("creditCardHint", std::move(hint)); }
    std::shared_ptr<FixtureDoctor> doctor() const { return modelForKey<FixtureDoctor>("doctor"); }
    void setDoctor(std::shared_ptr<FixtureDoctor> doctor) { setModelForKey("doctor", std::move(doctor)); }

    ZMStringList copies() const override;
    ZMStringTable longValidationMessages() const override;
    ZMStringTable shortValidationMessages() const override;
    ZMStringTable longPropertyNames() const override;
    ZMStringList validates() const override;
    ZMStringList validatesPresence() const override;
    ZMStringList validatesYes() const override;

    std::optional<std::string> validateEmail() const;
    // Answers a message key that no table holds.
    std::optional<std::string> validateLastName() const;
};

// A subclass that extends every table of its base and reads one more key itself.
class FixtureVipCustomer : public FixtureCustomer {
    ZM_MODEL(FixtureVipCustomer)

public:
    ZMStringList copies() const override;
    ZMStringTable copiesDictionary() const override;
    ZMStringTable longPropertyNames() const override;
    ZMStringList validatesPresence() const override;
    void setDictionary(const Json& dictionary) override;

    std::optional<std::string> level() const { return m_level; }

private:
    std::optional<std::string> m_level;
};

// A model class whose name has no "ZM" prefix.
class Appointment : public ZMModel {
    ZM_MODEL(Appointment)

public:
    ZMStringList copies() const override { return { "appointmentId", "startsAt" }; }
};
