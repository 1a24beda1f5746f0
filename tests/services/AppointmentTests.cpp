/*
 * Checks ZMAppointmentManager against the service simulator, and checks the ZMAppointment model's
 * JSON mapping and date formatter. The send helper starts createAppointment and waits until the
 * completion sets done, then returns that completion's error. This lets each test read the outcome
 * as a plain value before it inspects the simulator's recorded POST body or the status of a
 * configured fault.
 */
#include "SimulatorTest.h"

#include "Classes/Managers/ZMAppointmentManager.h"
#include "Classes/Models/ZMAppointment.h"

using platform::foundation::Json;
using platform::foundation::OptionalError;
using servicesim::Fault;

class AppointmentTest : public testsupport::SimulatorTest {
protected:
    // The lambda captures locals by reference, so this relies on waitFor not returning before the
    // completion has run; an empty OptionalError means success.
    OptionalError send(const std::shared_ptr<ZMAppointment>& appointment)
    {
        bool done = false;
        OptionalError result;
        ZMAppointmentManager::shared()->createAppointment(appointment, [&](OptionalError error) { result = error; done = true; });
        waitFor(done);
        return result;
    }
};

TEST_F(AppointmentTest, TheBodyHoldsTheSetPropertiesOnly)
{
    signInNewCustomer();
    struct Case {
        std::optional<std::string> phone;
        Json body;
    };
    // The three cases are a set number, an empty string and no value. The expected body keeps
    // phone_number for the first two and drops the key only for nullopt, so an empty string still
    // counts as set.
    const Case cases[] = {
        { "555-0100", { { "date_string", "2026-01-16T09:30:00-05:00" }, { "phone_number", "555-0100" } } },
        { "", { { "date_string", "2026-01-16T09:30:00-05:00" }, { "phone_number", "" } } },
        { std::nullopt, { { "date_string", "2026-01-16T09:30:00-05:00" } } },
    };
    for (auto& c : cases) {
        auto appointment = std::make_shared<ZMAppointment>();
        appointment->setDateString("2026-01-16T09:30:00-05:00");
        // A date is set too but appears in no expected body; only date_string is expected on the
        // wire.
        appointment->setDate(platform::dispatch::now());
        appointment->setPhoneNumber(c.phone);
        EXPECT_FALSE(send(appointment));
        EXPECT_EQ(simulator().lastRequest("POST", "appointment")->json(), c.body);
    }
}

TEST_F(AppointmentTest, AServerFailureReachesTheCompletionWithItsStatus)
{
    signInNewCustomer();
    simulator().setFault("POST", "appointment", Fault::withStatus(500));
    auto error = send(std::make_shared<ZMAppointment>());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, platform::foundation::URLErrorDomain);
    EXPECT_EQ(error->code, 500);
}

TEST_F(AppointmentTest, ModelMappingAndDateFormatter)
{
    // The input has a date key, yet the expectations keep it out of copies, dictionary and date();
    // only the five string properties map from their snake_case keys.
    auto appointment = ZMAppointment::newWithDictionary(Json { { "date_string", "x" }, { "first_name", "Ada" }, { "last_name", "L" },
        { "phone_number", "1" }, { "preferred_method", "call" }, { "date", "ignored" } });
    EXPECT_EQ(appointment->copies(), (ZMStringList { "dateString", "firstName", "lastName", "phoneNumber", "preferredMethod" }));
    EXPECT_EQ(appointment->dictionary(), (Json { { "date_string", "x" }, { "first_name", "Ada" }, { "last_name", "L" }, { "phone_number", "1" }, { "preferred_method", "call" } }));
    EXPECT_FALSE(appointment->date());
    EXPECT_FALSE(appointment->validationMessages());

    // The fixed POSIX locale and numeric zone offset make the output depend only on the clock and
    // time zone.
    auto formatter = ZMAppointment::dateFormatter();
    EXPECT_EQ(formatter.locale(), "en_US_POSIX");
    EXPECT_EQ(formatter.dateFormat(), "yyyy-MM-dd'T'HH:mm:ssZZZZZ");
    // The manual clock's 2026-01-15 12:00 UTC in New York.
    EXPECT_EQ(formatter.stringFromDate(platform::dispatch::now()), "2026-01-15T07:00:00-05:00");
}
