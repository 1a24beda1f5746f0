#pragma once

#include "Platform/foundation/FileSignature.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

// The user's data folder: the setting when one was made, else $ZUMI_DATA_DIR, else
// $XDG_DATA_HOME/zumi, else ~/.local/share/zumi. Created with mode 0700 on first use when it does not
// exist; a folder that exists (one the host made) keeps its mode.
std::filesystem::path dataDirectory();
void setDataDirectory(std::optional<std::filesystem::path> folder);

// Writes the bytes to a temporary file beside `path`, flushes it to disk and renames it over
// `path`, so readers see the old or the new content and never a part. Returns false on failure.
// The temporary file has a name nobody can guess ("<name>.tmp-<16 random letters and digits>") and
// is made new by this call (never an existing file, never through a link), mode 0600 until it is
// full; then it takes `mode`.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0600);
// Tests name the temporary files themselves, to plant something where one will be made; an empty
// function restores the random names.
void setTemporaryNameSourceForTesting(std::function<std::string()> source);

// The whole file; nothing, with errno set, when it cannot be read, (EFBIG) when it holds more than
// `maximumSize` bytes, of which no more than that are read, or (EINVAL) when it is not a regular
// file (a FIFO, a device, a folder: through a link too). It is opened without blocking, so nothing
// that stands in its place holds the caller up. An interrupted read goes on.
std::optional<std::string> readFile(const std::filesystem::path& path, size_t maximumSize = SIZE_MAX);

// The most a store (user defaults, the keychain file, a calendar file) reads of its file, and so
// the most it writes: each holds far less.
inline constexpr size_t maximumStoredFileSize = 1024 * 1024;

// A store's file as read: every store reads its file through readStoredFile.
struct StoredFile {
    enum class Status {
        Read,
        // Nothing at the path.
        Absent,
        // Not read: not a regular file, larger than the store reads, or the system refused.
        Unreadable,
    };
    Status status { Status::Absent };
    // Read: the whole file, and which file it was.
    std::string bytes;
    FileSignature signature;
    // Unreadable: why, as an errno (EINVAL: not a regular file; EFBIG: too large; else the
    // system's) and in words ("not a regular file", "larger than 1048576 bytes", the system's).
    int error { 0 };
    std::string problem;
    // Something that stands where the file should be and is no store file: neither read nor moved
    // aside, and never written over.
    bool isOddFile() const { return status == Status::Unreadable && (error == EINVAL || error == EFBIG); }
};
// Opened without blocking, a regular file only (through a link too), at most `maximumSize` bytes.
StoredFile readStoredFile(const std::filesystem::path& path, size_t maximumSize = maximumStoredFileSize);
// Writes a store's file as writeFileAtomically does, mode 0600, and never one larger than
// readStoredFile reads back: more than maximumStoredFileSize bytes is refused (false, errno EFBIG)
// and nothing is written.
bool writeStoredFile(const std::filesystem::path& path, std::string_view bytes);

// Moves a damaged file out of the way, beside itself, to "<name>.<label>-<UTC time>" ("-2", "-3"...
// appended when that name is taken): never over another file, so a second damage keeps the first
// copy. The new path, or nothing (errno set) when the file could not be moved.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path, std::string_view label = "corrupt");

}
