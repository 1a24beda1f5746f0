#include "Platform/foundation/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::foundation {

namespace {
std::mutex folderMutex;
std::optional<std::filesystem::path> folderSetting;
}

std::filesystem::path dataDirectory()
{
    std::filesystem::path folder;
    {
        std::lock_guard lock(folderMutex);
        if (folderSetting)
            folder = *folderSetting;
    }
    if (folder.empty()) {
        if (const char* env = std::getenv("ZUMI_DATA_DIR"); env && *env)
            folder = env;
        else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
            folder = std::filesystem::path(xdg) / "zumi";
        else if (const char* home = std::getenv("HOME"); home && *home)
            folder = std::filesystem::path(home) / ".local" / "share" / "zumi";
        else
            folder = std::filesystem::temp_directory_path() / "zumi";
    }
    std::error_code ignored;
    if (std::filesystem::create_directories(folder, ignored))
        ::chmod(folder.c_str(), 0700);
    return folder;
}

void setDataDirectory(std::optional<std::filesystem::path> folder)
{
    std::lock_guard lock(folderMutex);
    folderSetting = std::move(folder);
}

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, unsigned mode)
{
    auto temp = path;
    temp += ".tmp-" + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    ::fchmod(fd, mode);
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    bool ok = ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

std::optional<std::string> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return out.str();
}

namespace {

// Renames without replacing: false with EEXIST when `to` exists.
bool renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a second link fails when the name is taken.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

}

std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path, std::string_view label)
{
    std::time_t now = std::time(nullptr);
    std::tm utc {};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    auto base = path;
    base += "." + std::string(label) + "-" + stamp;
    for (int attempt = 1; attempt < 1000; ++attempt) {
        auto aside = base;
        if (attempt > 1)
            aside += "-" + std::to_string(attempt);
        if (renameWithoutReplacing(path, aside))
            return aside;
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

}
