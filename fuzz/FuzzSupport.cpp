/*
 * Prepares a fuzz process once: silences the log, puts the main queue on the calling thread with a
 * manual clock, and makes a private temporary folder that becomes the data directory and is
 * removed at exit. emptyScratchFolder builds on that folder, so setUpOnce comes first.
 */
#include "FuzzSupport.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/Files.h"
#include "Platform/foundation/Log.h"

#include <cstdlib>
#include <memory>

namespace fuzzsupport {

namespace {

std::filesystem::path& scratchRoot()
{
    static std::filesystem::path root;
    return root;
}

}

void setUpOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    platform::foundation::setLogSink([](std::string_view) { });
    auto& queue = platform::dispatch::mainQueue();
    queue.bindToCurrentThread();
    queue.setClock(std::make_shared<platform::dispatch::ManualClock>());
    std::string pattern = (std::filesystem::temp_directory_path() / "zumi-fuzz-XXXXXX").string();
    // mkdtemp fills in the XXXXXX within the buffer itself, so the string must be writable.
    if (!::mkdtemp(pattern.data()))
        std::abort();
    scratchRoot() = pattern;
    // The folder is removed at normal process exit, not after each input.
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratchRoot(), ignored);
    });
    platform::foundation::setDataDirectory(scratchRoot() / "data");
}

std::filesystem::path emptyScratchFolder()
{
    auto folder = scratchRoot() / "scratch";
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

std::string_view bytes(const std::uint8_t* data, std::size_t size)
{
    return { reinterpret_cast<const char*>(data), size };
}

std::vector<std::string> lines(std::string_view input)
{
    std::vector<std::string> result;
    while (!input.empty()) {
        // "a\n\nb\n" gives "a", "", "b": inner empty lines stay, a trailing newline adds none.
        auto end = input.find('\n');
        result.emplace_back(input.substr(0, end));
        if (end == std::string_view::npos)
            break;
        input.remove_prefix(end + 1);
    }
    return result;
}

}
