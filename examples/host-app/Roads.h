#pragma once

#include <functional>
#include <string>

class ScriptedUser;

// The roads the example host's user can walk through the kit, start to finish.
namespace roads {

// The kit as the host shows it: the host's screen gives way to the kit and comes back.
struct Host {
    std::function<void()> present;
    std::function<void()> presentAppointmentScheduler;
    // Whether the kit is over the host's screen.
    std::function<bool()> kitShown;
};

// Welcome, name, card, consent: up to the screen that follows the consent step.
void onboard(ScriptedUser& user);
// A visit: ringing, a doctor accepts, a visit of more than a minute that the doctor ends,
// feedback of five stars with comments, the final screen, closing.
void call(ScriptedUser& user, const Host& host);
// Nobody answers for 45 seconds: a call-back number, the missed call reported, the kit closed by
// its close button.
void noAnswer(ScriptedUser& user, const Host& host);
// The kit in appointment mode: onboarding, a time tomorrow and a number, the appointment made and
// a reminder written to the device's calendar.
void appointment(ScriptedUser& user, const Host& host);

}
