#pragma once

#include <ctime>
#include <filesystem>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform::foundation {

// What a file looks like from outside (which file, its size, when it last changed), to tell
// cheaply whether a copy kept in memory still stands. Absent when the file is not there.
struct FileSignature {
    bool exists { false };
    dev_t device { 0 };
    ino_t inode { 0 };
    off_t size { 0 };
    timespec modified {};
    timespec changed {};

    static FileSignature of(const struct stat& info);
    // The signature of the file at the path; an absent one when it cannot be looked at.
    static FileSignature of(const std::filesystem::path& path);

    bool operator==(const FileSignature& other) const;
};

}
