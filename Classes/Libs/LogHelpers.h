#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Writing the text form of a request, a response or body bytes to the system log as one entry.
// The REST client makes the "Request:" and "Response:" texts and hands them over as text; body
// bytes are written as their UTF-8 text. Nothing is written for nothing.

void log(const std::optional<std::string>& textForm);
void log(const std::optional<std::vector<std::uint8_t>>& bodyBytes);

// As log(), but only in a debug build of the kit; a release build writes nothing.
void logIfDebug(const std::optional<std::string>& textForm);
void logIfDebug(const std::optional<std::vector<std::uint8_t>>& bodyBytes);
