#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

// The user's data folder: the setting when one was made, else $ZUMI_DATA_DIR, else
// $XDG_DATA_HOME/zumi, else ~/.local/share/zumi. Created with mode 0700 on first use.
std::filesystem::path dataDirectory();
void setDataDirectory(std::optional<std::filesystem::path> folder);

// Writes the bytes to a temporary file beside `path`, flushes it to disk and renames it over
// `path`, so readers see the old or the new content and never a part. Returns false on failure.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0600);

std::optional<std::string> readFile(const std::filesystem::path& path);

// Moves a damaged file out of the way, beside itself, to "<name>.<label>-<UTC time>" ("-2", "-3"...
// appended when that name is taken): never over another file, so a second damage keeps the first
// copy. The new path, or nothing (errno set) when the file could not be moved.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path, std::string_view label = "corrupt");

}
