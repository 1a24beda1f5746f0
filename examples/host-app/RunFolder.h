#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

// A folder of the run's own: made by mkdtemp under the temporary folder (a name nobody can guess,
// mode 0700, never a folder that was there before), removed with everything in it when the object
// goes unless it is to be kept.
class RunFolder {
public:
    // Throws std::runtime_error when the folder cannot be made.
    explicit RunFolder(const std::filesystem::path& parent = std::filesystem::temp_directory_path());
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    void keep() { m_keep = true; }
    bool kept() const { return m_keep; }

private:
    std::filesystem::path m_path;
    bool m_keep { false };
};

// A log file only its owner can read (0600), made new: an existing file or a link in its place
// is refused. Safe to write from any thread.
class PrivateLog {
public:
    // Throws std::runtime_error when the file cannot be made.
    explicit PrivateLog(const std::filesystem::path& path);
    ~PrivateLog();
    PrivateLog(const PrivateLog&) = delete;
    PrivateLog& operator=(const PrivateLog&) = delete;

    void write(std::string_view entry);

private:
    std::mutex m_mutex;
    int m_descriptor { -1 };
};
