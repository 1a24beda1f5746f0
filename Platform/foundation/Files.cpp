#include "Platform/foundation/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

namespace {

// The whole of a regular file, read through a descriptor opened without blocking; 0, or the
// reason as an errno: EINVAL for what is not a regular file, EFBIG for more than `maximumSize`.
int readRegularFile(const std::filesystem::path& path, size_t maximumSize, std::string& bytes, struct stat& info)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno;
    auto fail = [&](int error) {
        ::close(fd);
        return error;
    };
    if (::fstat(fd, &info) != 0)
        return fail(errno);
    if (!S_ISREG(info.st_mode))
        return fail(EINVAL);
    if (static_cast<unsigned long long>(info.st_size) > maximumSize)
        return fail(EFBIG);
    bytes.clear();
    bytes.reserve(std::min<size_t>(static_cast<size_t>(info.st_size), maximumStoredFileSize));
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (got == 0)
            break;
        // A file that grows while it is read is held to the limit too.
        if (static_cast<size_t>(got) > maximumSize - bytes.size())
            return fail(EFBIG);
        bytes.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return 0;
}

}

std::optional<std::string> readFile(const std::filesystem::path& path, size_t maximumSize)
{
    std::string bytes;
    struct stat info {};
    if (int error = readRegularFile(path, maximumSize, bytes, info)) {
        errno = error;
        return std::nullopt;
    }
    return bytes;
}

StoredFile readStoredFile(const std::filesystem::path& path, size_t maximumSize)
{
    StoredFile file;
    struct stat info {};
    int error = readRegularFile(path, maximumSize, file.bytes, info);
    if (error == 0) {
        file.status = StoredFile::Status::Read;
        file.signature = FileSignature::of(info);
        return file;
    }
    file.bytes.clear();
    if (error == ENOENT) {
        file.status = StoredFile::Status::Absent;
        return file;
    }
    file.status = StoredFile::Status::Unreadable;
    file.error = error;
    if (error == EINVAL)
        file.problem = "not a regular file";
    else if (error == EFBIG)
        file.problem = "larger than " + std::to_string(maximumSize) + " bytes";
    else
        file.problem = std::strerror(error);
    return file;
}

bool writeStoredFile(const std::filesystem::path& path, std::string_view bytes)
{
    if (bytes.size() > maximumStoredFileSize) {
        errno = EFBIG;
        return false;
    }
    return writeFileAtomically(path, bytes, 0600);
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
