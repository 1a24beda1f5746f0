/*
 * Reads the example host's command line into a HostArguments, starting from the caller's defaults.
 * Flags are read left to right and stop at the first --help or the first error. Each value-taking
 * flag consumes the next argument. That value is checked before it replaces the default: a road
 * from a fixed list, a plain decimal speed in range, or a non-empty simulator path. A repeated
 * flag overrides the earlier one, so "--road call --road no-answer" runs no-answer.
 */
#include "Options.h"

#include <cstdlib>
#include <optional>
#include <regex>

namespace {

// The only values --road accepts; hostUsage and the "no road" message list the same three.
constexpr const char* roadNames[] = { "call", "no-answer", "appointment" };

HostArguments invalid(std::string problem)
{
    HostArguments result;
    result.outcome = HostArguments::Outcome::Invalid;
    result.problem = std::move(problem);
    return result;
}

bool isRoad(const std::string& name)
{
    for (auto* road : roadNames) {
        if (name == road)
            return true;
    }
    return false;
}

// A number as a person writes one: digits, and a decimal point with digits after it ("12",
// "2.5"); no sign, exponent, hexadecimal, spaces, infinity or NaN, which strtod would take.
std::optional<double> plainDecimal(const std::string& text)
{
    // Built once, on first use, and shared by every later call; regex_match needs the whole text
    // to match, so "2.5x" or " 2" is refused.
    static const std::regex plain(R"([0-9]+(\.[0-9]+)?)");
    if (!std::regex_match(text, plain))
        return std::nullopt;
    // The regex has already ruled out everything strtod would read differently, so no end pointer
    // is checked: "2.5" gives 2.5.
    return std::strtod(text.c_str(), nullptr);
}

}

std::string hostUsage()
{
    return "usage: host-app [options]\n"
           "\n"
           "A scripted user walks one road through the kit against the service simulator; each screen\n"
           "is printed as a person sees it.\n"
           "\n"
           "  --road ROAD          call (default): onboarding, a visit, feedback;\n"
           "                       no-answer: nobody answers, a call-back number;\n"
           "                       appointment: a time tomorrow and a calendar reminder\n"
           "  --speed N            the kit's clock runs N times faster than real time, 1 to 100,\n"
           "                       whole or decimal (2.5) (default 12)\n"
           "  --service-sim PATH   the service simulator program (default: the one built beside the host)\n"
           "  --verbose            print each screen as the kit's full view tree\n"
           "  --keep               keep the run's folder (the device's data and the kit's log)\n"
           "  --help               print this and exit\n";
}

HostArguments parseHostArguments(const std::vector<std::string>& arguments, HostOptions defaults)
{
    HostArguments result;
    result.options = std::move(defaults);
    auto& options = result.options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const auto& argument = arguments[i];
        // Help wins only if no error comes first: "--help --bogus" gives Help, but "--bogus
        // --help" gives Invalid.
        if (argument == "--help" || argument == "-h") {
            result.outcome = HostArguments::Outcome::Help;
            return result;
        }
        if (argument == "--verbose") {
            options.verbose = true;
            continue;
        }
        if (argument == "--keep") {
            options.keepRunFolder = true;
            continue;
        }
        bool takesValue = argument == "--road" || argument == "--speed" || argument == "--service-sim";
        if (!takesValue)
            return invalid("unknown argument \"" + argument + "\"");
        // A following flag is not taken as a value: "--road --verbose" reports "--road needs a
        // value" instead of rejecting "--verbose" as a road.
        if (i + 1 == arguments.size() || arguments[i + 1].starts_with("--"))
            return invalid(argument + " needs a value");
        // The pre-increment consumes the value, so the loop's own increment moves past it.
        const auto& value = arguments[++i];
        if (argument == "--road") {
            if (!isRoad(value))
                return invalid("there is no road \"" + value + "\" (call, no-answer or appointment)");
            options.road = value;
        } else if (argument == "--speed") {
            auto speed = plainDecimal(value);
            // The range includes both ends: "1" and "100" pass, while "0.5" and "100.1" are
            // refused, as is "-5", which the regex already rejects.
            if (!speed || *speed < 1 || *speed > 100)
                return invalid("--speed takes a number from 1 to 100, not \"" + value + "\"");
            options.speed = *speed;
        } else {
            // An empty string does not start with "--", so it gets past the check above and is
            // caught here.
            if (value.empty())
                return invalid("--service-sim needs a value");
            options.serviceSim = value;
        }
    }
    return result;
}
