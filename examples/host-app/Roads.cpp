#include "Roads.h"

#include "ScriptedUser.h"

#include <chrono>

using namespace std::chrono_literals;

namespace roads {

void onboard(ScriptedUser& user)
{
    user.waitForText("Get Started");
    user.tap("Get Started");

    user.waitForView("firstNameField");
    user.type("firstNameField", "Ada");
    user.type("lastNameField", "Lovelace");
    user.tap("nextButton");

    user.waitForView("cardNumberField");
    user.type("cardNumberField", "4242424242424242");
    user.type("expirationField", "12/30");
    user.type("cvcField", "123");
    user.tap("nextButton");

    user.waitForView("termsCheckbox");
    for (auto box : { "termsCheckbox", "cameraCheckbox", "locationCheckbox" })
        user.tap(box);
    user.waitFor("the consent step to take the answers", [&] { return user.visible("nextButton"); });
    user.tap("nextButton");
}

void call(ScriptedUser& user, const Host& host)
{
    host.present();
    onboard(user);
    user.waitForText("will be your physician today", 30s);
    user.waitForText("End Call", 20s);
    user.say("the visit runs; the doctor ends it after a little more than a minute");
    user.waitForText("Thank you for your call.", 120s);
    user.pressAlertButton("OK");
    user.waitForView("starRating");
    user.rate("starRating", 5);
    user.tap("reasonsCheckbox");
    user.type("reasonsField", "Quick and kind.");
    user.pressReturn();
    user.tap("recommendationsCheckbox");
    user.type("recommendationsField", "Nothing, thank you.");
    user.pressReturn();
    user.tap("nextButton");
    // The kit offers push notifications; this user declines.
    user.waitForText("Push Notifications");
    user.pressAlertButton("Not Now");
    user.waitForText("Your visit is complete", 20s);
    user.waitForView("closeButton");
    user.tap("closeButton");
    user.waitFor("the kit to close", [&] { return !host.kitShown(); });
}

void noAnswer(ScriptedUser& user, const Host& host)
{
    host.present();
    onboard(user);
    user.say("the phone rings; no doctor answers");
    user.waitForView("phoneField", 60s);
    user.type("phoneField", "4155550123");
    user.tap("sendButton");
    user.waitFor("the thank-you alert", [&] { return user.visible("OK") || !host.kitShown(); }, 20s);
    if (host.kitShown() && user.visible("OK"))
        user.pressAlertButton("OK");
    if (host.kitShown()) {
        user.waitForView("closeButton");
        user.tap("closeButton");
    }
    user.waitFor("the kit to close", [&] { return !host.kitShown(); });
}

void appointment(ScriptedUser& user, const Host& host)
{
    host.presentAppointmentScheduler();
    onboard(user);
    user.waitForView("phoneField", 30s);
    user.type("phoneField", "4155550123");
    user.tap("appointmentField");
    user.tap("sendButton");
    user.waitFor("the appointment's answer", [&] { return user.visible("No Thanks") || !host.kitShown(); }, 20s);
    if (host.kitShown())
        user.pressAlertButton("No Thanks");
    user.waitFor("the kit to close", [&] { return !host.kitShown(); });
}

}
