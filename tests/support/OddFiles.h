#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// What may stand where a store's file should be and is no file the store can read: a FIFO (an
// open for reading waits for a writer), a link to /dev/zero (endless), a folder, and a regular
// file of sound content one byte over 1 MiB (`oversized` makes it from its size).
struct OddFile {
    const char* what;
    std::function<void(const std::filesystem::path&)> place;
};
std::vector<OddFile> oddFiles(std::function<std::string(size_t size)> oversized);

// What `work` answers, run in a child process so that a store that blocks or reads without end
// fails the test instead of holding it: nothing when the child did not answer within `limit` (it is
// then killed) or ended without answering.
std::optional<std::string> answerOfChildProcess(const std::function<std::string()>& work, std::chrono::seconds limit = std::chrono::seconds(10));

// The names in the folder that begin with `prefix` (the copies a store moved aside).
std::vector<std::string> namesStartingWith(const std::filesystem::path& folder, const std::string& prefix);

// Puts each odd file in turn where a store's `file` should be and runs `use` (what the store does
// with its file, telling what happened) in a child process: its answer must be `expected`, and the
// thing must stay as it was and not be moved aside (no name beside it starting with `asidePrefix`).
void expectEachOddFileKept(const std::filesystem::path& file, std::function<std::string(size_t size)> oversized, const std::function<std::string()>& use,
    const std::string& expected, const std::string& asidePrefix);

}
