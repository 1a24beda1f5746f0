#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// What the fuzz targets share: a quiet log, a main thread on a manual clock, a scratch folder.
namespace fuzzsupport {

// Once per process: the log goes nowhere, the calling thread is the main thread, time is a
// manual clock, and the user's data folder is a fresh scratch folder.
void setUpOnce();

// A folder of this process's own, emptied on each call.
std::filesystem::path emptyScratchFolder();

std::string_view bytes(const std::uint8_t* data, std::size_t size);

// The input split at newlines: one frame or message per line (JSON texts hold no raw newline).
std::vector<std::string> lines(std::string_view input);

}
