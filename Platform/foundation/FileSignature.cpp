/*
 * Captures and compares a file's stat identity (device, inode, size, and modification and change
 * times to the nanosecond), so a cached copy can be checked against the file without reading it.
 */
#include "Platform/foundation/FileSignature.h"

namespace platform::foundation {

namespace {

bool same(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}

FileSignature FileSignature::of(const struct stat& info)
{
    return { true, info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim };
}

FileSignature FileSignature::of(const std::filesystem::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {};
    return of(info);
}

bool FileSignature::operator==(const FileSignature& other) const
{
    if (exists != other.exists)
        return false;
    // Two absent signatures are equal whatever their other fields hold.
    return !exists
        || (device == other.device && inode == other.inode && size == other.size
            && same(modified, other.modified) && same(changed, other.changed));
}

}
