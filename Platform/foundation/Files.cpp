#include "Platform/foundation/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/random.h>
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
    // A folder the kit makes admits its owner only from its first moment; one that exists (the
    // host's own, or made by an earlier run) keeps the mode it has.
    std::error_code ignored;
    auto leaf = folder.has_filename() ? folder : folder.parent_path();
    if (!std::filesystem::exists(leaf, ignored)) {
        std::filesystem::create_directories(leaf.parent_path(), ignored);
        if (::mkdir(leaf.c_str(), 0700) == 0)
            ::chmod(leaf.c_str(), 0700);
    }
    return folder;
}

void setDataDirectory(std::optional<std::filesystem::path> folder)
{
    std::lock_guard lock(folderMutex);
    folderSetting = std::move(folder);
}

namespace {

std::mutex temporaryNameMutex;
std::function<std::string()> temporaryNameSource;

// Sixteen letters and digits from the kernel's random source: nobody can plant anything under the
// name before the file is made.
std::string randomSuffix()
{
    {
        std::lock_guard lock(temporaryNameMutex);
        if (temporaryNameSource)
            return temporaryNameSource();
    }
    static const char* alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[16];
    size_t filled = 0;
    while (filled < sizeof random) {
        ssize_t got = ::getrandom(random + filled, sizeof random - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return {};
        }
        filled += static_cast<size_t>(got);
    }
    std::string suffix;
    for (unsigned char byte : random)
        suffix.push_back(alphabet[byte % 62]);
    return suffix;
}

// A new file beside `path`, "<name>.tmp-<random>", made by this call alone: never an existing
// file, never through a link, readable by the owner only. The descriptor, or -1.
int createTemporaryBeside(const std::filesystem::path& path, std::filesystem::path& temp)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto suffix = randomSuffix();
        if (suffix.empty())
            return -1;
        temp = path;
        temp += ".tmp-" + suffix;
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

}

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, unsigned mode)
{
    std::filesystem::path temp;
    int fd = createTemporaryBeside(path, temp);
    if (fd < 0)
        return false;
    auto fail = [&] {
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    };
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail();
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    // The file is full before it gets a wider mode than its owner's alone; the mode is exact,
    // whatever the process's umask.
    if (::fchmod(fd, mode) != 0)
        return fail();
    if (::fsync(fd) != 0)
        return fail();
    bool ok = ::close(fd) == 0;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

void setTemporaryNameSourceForTesting(std::function<std::string()> source)
{
    std::lock_guard lock(temporaryNameMutex);
    temporaryNameSource = std::move(source);
}

std::optional<std::string> readFile(const std::filesystem::path& path, size_t maximumSize)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            ::close(fd);
            errno = error;
            return std::nullopt;
        }
        if (got == 0)
            break;
        if (static_cast<size_t>(got) > maximumSize - bytes.size()) {
            ::close(fd);
            errno = EFBIG;
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return bytes;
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
