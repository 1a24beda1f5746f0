#include "Platform/security/FileKeychainStore.h"

#include "Platform/foundation/Files.h"
#include "Platform/foundation/Json.h"
#include "Platform/foundation/Log.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace platform::security {

using foundation::FileSignature;
using foundation::Json;

namespace {

constexpr std::array<const char*, 4> itemFields { "service", "account", "password", "accessibility" };

// Errors of the moment (the process or the system short of something): the file may be sound,
// so it stays where it is and nothing is written.
bool isPassing(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == EAGAIN || error == ENOBUFS || error == ENOTDIR || error == ENAMETOOLONG;
}

std::string reasonOf(int error)
{
    return std::strerror(error);
}

// The items of the file's text, or nothing with the reason.
std::optional<std::vector<KeychainItem>> parse(std::string_view text, std::string& reason)
{
    Json store = Json::parse(text, nullptr, false);
    if (store.is_discarded()) {
        reason = "not JSON";
        return std::nullopt;
    }
    auto list = store.is_object() ? store.find("items") : store.end();
    if (list == store.end() || !list->is_array()) {
        reason = "no list of items";
        return std::nullopt;
    }
    std::vector<KeychainItem> items;
    for (auto& entry : *list) {
        if (!entry.is_object()) {
            reason = "an item is not an object";
            return std::nullopt;
        }
        std::array<std::string, itemFields.size()> values;
        for (size_t i = 0; i < itemFields.size(); ++i) {
            auto field = entry.find(itemFields[i]);
            if (field == entry.end() || !field->is_string()) {
                reason = std::string("an item's \"") + itemFields[i] + "\" is not a text";
                return std::nullopt;
            }
            values[i] = field->get<std::string>();
        }
        items.push_back({ std::move(values[0]), std::move(values[1]), std::move(values[2]), std::move(values[3]) });
    }
    return items;
}

}

std::filesystem::path FileKeychainStore::file()
{
    return foundation::dataDirectory() / "keychain.json";
}

std::string FileKeychainStore::description() const
{
    return "the file " + file().string() + " (mode 0600)";
}

std::optional<std::vector<KeychainItem>> FileKeychainStore::load()
{
    auto path = file();
    m_loadedFile.clear();
    auto stored = foundation::readStoredFile(path);
    if (stored.status == foundation::StoredFile::Status::Absent) {
        m_loadedFile = path;
        m_loadedSignature = {};
        return std::vector<KeychainItem> {};
    }
    // Something that is no store file (a FIFO, a device, a folder, one too large), or an error of
    // the moment: it stays as it is, and nothing is written over it until a later use reads it.
    if (stored.isOddFile() || (stored.status == foundation::StoredFile::Status::Unreadable && isPassing(stored.error))) {
        foundation::log("Keychain: could not read " + path.string() + " (" + stored.problem + "); it is kept and nothing is written over it");
        return std::nullopt;
    }
    std::string reason = stored.problem;
    std::optional<std::vector<KeychainItem>> items;
    if (stored.status == foundation::StoredFile::Status::Read)
        items = parse(stored.bytes, reason);
    if (!items) {
        if (!moveAside(path, reason))
            return std::nullopt;
        m_loadedFile = path;
        m_loadedSignature = FileSignature::of(path);
        return std::vector<KeychainItem> {};
    }
    m_loadedFile = path;
    m_loadedSignature = stored.signature;
    return items;
}

bool FileKeychainStore::moveAside(const std::filesystem::path& path, const std::string& reason)
{
    if (auto aside = foundation::moveAside(path, "unreadable")) {
        foundation::log("Keychain: " + path.string() + " could not be read (" + reason + "); moved aside to " + aside->string());
        return true;
    }
    foundation::log("Keychain: " + path.string() + " could not be read (" + reason + ") nor moved aside (" + reasonOf(errno) + "); nothing is written over it");
    return false;
}

bool FileKeychainStore::changedSinceLoad()
{
    auto path = file();
    return path != m_loadedFile || !(FileSignature::of(path) == m_loadedSignature);
}

bool FileKeychainStore::save(const KeychainItem&, const std::optional<KeychainItem>&, const std::vector<KeychainItem>& items)
{
    return write(items);
}

bool FileKeychainStore::remove(const KeychainItem&, const std::vector<KeychainItem>& items)
{
    return write(items);
}

bool FileKeychainStore::write(const std::vector<KeychainItem>& items)
{
    auto path = file();
    // Only over the file that was loaded: never over one that was not read.
    if (path != m_loadedFile)
        return false;
    Json list = Json::array();
    for (auto& item : items)
        list.push_back({ { "service", item.service }, { "account", item.account }, { "password", item.password }, { "accessibility", item.accessibility } });
    std::string text;
    try {
        text = Json { { "items", std::move(list) } }.dump();
    } catch (const Json::exception&) {
        foundation::log("Keychain: an item could not be written as JSON");
        return false;
    }
    // The file admits its owner only. The folder is the data folder: private when the kit made
    // it, and left as it is when the host gave its own.
    if (!foundation::writeStoredFile(path, text)) {
        if (errno == EFBIG)
            foundation::log("Keychain: the items would make " + path.string() + " larger than " + std::to_string(foundation::maximumStoredFileSize) + " bytes; nothing is written");
        return false;
    }
    m_loadedSignature = FileSignature::of(path);
    return true;
}

}
