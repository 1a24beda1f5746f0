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

    // The consent step, unless the kit already has the answers it needs (appointment mode).
    user.waitFor("the consent step or the screen after it", [&] { return user.visible("termsCheckbox") || user.visible("phoneField"); });
    if (!user.visible("termsCheckbox"))
        return;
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
    // The missed call is reported with the number; the kit thanks the user, who then closes it.
    user.waitForAlert("OK");
    user.pressAlertButton("OK");
    user.waitForView("closeButton");
    user.tap("closeButton");
    user.waitFor("the kit to close", [&] { return !host.kitShown(); });
}

void appointment(ScriptedUser& user, const Host& host)
{
    host.presentAppointmentScheduler();
    onboard(user);
    user.waitForView("phoneField", 30s);
    user.type("phoneField", "4155550123");
    user.tap("appointmentField");
    // Tomorrow, at the hour the wheel offers.
    user.pick("datePicker", 1, 0);
    user.pressReturn();
    user.tap("sendButton");
    // The appointment is made; the user asks for a reminder in the device's calendar, and the kit closes.
    user.waitForAlert("Sure");
    user.pressAlertButton("Sure");
    user.waitFor("the kit to close", [&] { return !host.kitShown(); });
}

}
