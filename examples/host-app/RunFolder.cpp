/*
 * Gives a run a private temporary folder and an append-only log file in it. The folder is removed
 * with everything in it on destruction unless m_keep is set. The log writes whole lines under a
 * mutex.
 */
#include "RunFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

RunFolder::RunFolder(const fs::path& parent)
{
    // mkdtemp replaces the six X's in place with a unique suffix and creates the directory.
    std::string pattern = (parent / "zumi-host-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("the run's folder cannot be made in " + parent.string() + ": " + std::strerror(errno));
    m_path = pattern;
}

RunFolder::~RunFolder()
{
    if (m_keep)
        return;
    // Removal errors are dropped, since a destructor cannot throw them.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

// O_EXCL and O_NOFOLLOW make the open fail if the path already exists or is a symlink; 0600 limits
// access to the owner.
PrivateLog::PrivateLog(const fs::path& path)
    : m_descriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_APPEND, 0600))
{
    if (m_descriptor < 0)
        throw std::runtime_error("the log " + path.string() + " cannot be made: " + std::strerror(errno));
}

PrivateLog::~PrivateLog()
{
    ::close(m_descriptor);
}

void PrivateLog::write(std::string_view entry)
{
    std::string line(entry);
    line += '\n';
    std::lock_guard lock(m_mutex);
    // Partial writes are resumed at the offset reached, and EINTR is retried; any other error or a
    // zero-byte write drops the rest of the line without reporting it.
    for (size_t done = 0; done < line.size();) {
        auto written = ::write(m_descriptor, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        done += static_cast<size_t>(written);
    }
}
