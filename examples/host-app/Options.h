#pragma once

#include <filesystem>
#include <string>
#include <vector>

// What the example host was asked to do on its command line.
struct HostOptions {
    std::string road = "call";
    // How many times faster than real time the kit's clock runs: 1 to 100.
    double speed = 12;
    std::filesystem::path serviceSim;
    // Every screen as the kit's full view tree, for those who debug the kit.
    bool verbose = false;
    // The run's folder (the device's data, the kit's log) stays after the host ends.
    bool keepRunFolder = false;
};

// The command line read: the options to run with, a request for help, or what is wrong with it.
struct HostArguments {
    enum class Outcome { Run, Help, Invalid };
    Outcome outcome = Outcome::Run;
    HostOptions options;
    // For Invalid: one line that names the argument and what it needs.
    std::string problem;
};

// Reads the arguments after the program's name over the given defaults.
HostArguments parseHostArguments(const std::vector<std::string>& arguments, HostOptions defaults);

// The options and their ranges, as --help prints them.
std::string hostUsage();
