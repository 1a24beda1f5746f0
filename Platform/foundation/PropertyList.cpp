#include "Platform/foundation/PropertyList.h"

#include "Platform/foundation/Files.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <plist/plist.h>

namespace platform::foundation {

namespace {

// Property-list dates count from 2001-01-01.
constexpr double kReferenceDateOffset = 978307200.0;

struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

Json toJson(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        Json out = Json::object();
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            if (!key)
                break;
            out[key] = toJson(value);
            std::free(key);
        }
        std::free(iter);
        return out;
    }
    case PLIST_ARRAY: {
        Json out = Json::array();
        for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
            out.push_back(toJson(plist_array_get_item(node, i)));
        return out;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        Json out = text ? std::string(text) : std::string();
        std::free(text);
        return out;
    }
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return value != 0;
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // Negative integers arrive in two's complement.
        if (value > static_cast<uint64_t>(INT64_MAX))
            return static_cast<int64_t>(value);
        return value;
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        double unix = kReferenceDateOffset + sec + usec / 1e6;
        return Json { { "$date", unix } };
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        Json out = Json::binary(std::vector<uint8_t>(bytes, bytes + length));
        std::free(bytes);
        return out;
    }
    default:
        return nullptr;
    }
}

plist_t fromJson(const Json& value)
{
    if (isDate(value)) {
        double relative = value["$date"].get<double>() - kReferenceDateOffset;
        double whole = std::floor(relative);
        return plist_new_date(static_cast<int32_t>(whole), static_cast<int32_t>(std::lround((relative - whole) * 1e6)));
    }
    switch (value.type()) {
    case Json::value_t::object: {
        plist_t dict = plist_new_dict();
        for (auto& [key, item] : value.items()) {
            if (item.is_null())
                continue;
            plist_dict_set_item(dict, key.c_str(), fromJson(item));
        }
        return dict;
    }
    case Json::value_t::array: {
        plist_t array = plist_new_array();
        for (auto& item : value)
            if (!item.is_null())
                plist_array_append_item(array, fromJson(item));
        return array;
    }
    case Json::value_t::string:
        return plist_new_string(value.get_ref<const std::string&>().c_str());
    case Json::value_t::boolean:
        return plist_new_bool(value.get<bool>());
    case Json::value_t::number_integer:
        return plist_new_uint(static_cast<uint64_t>(value.get<int64_t>()));
    case Json::value_t::number_unsigned:
        return plist_new_uint(value.get<uint64_t>());
    case Json::value_t::number_float:
        return plist_new_real(value.get<double>());
    case Json::value_t::binary: {
        auto& bytes = value.get_binary();
        return plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    default:
        return plist_new_string("");
    }
}

}

std::optional<Json> readPropertyList(std::string_view bytes)
{
    if (bytes.empty() || bytes.size() > UINT32_MAX)
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root)
        return std::nullopt;
    PlistPtr owner(root);
    return toJson(root);
}

std::optional<Json> readPropertyListFile(const std::filesystem::path& path)
{
    auto bytes = readFile(path);
    if (!bytes)
        return std::nullopt;
    return readPropertyList(*bytes);
}

std::string propertyListXml(const Json& value)
{
    PlistPtr root(fromJson(value));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(root.get()), &xml, &length);
    std::string out(xml ? xml : "", length);
    std::free(xml);
    return out;
}

bool writePropertyListFile(const std::filesystem::path& path, const Json& value, unsigned mode)
{
    return writeFileAtomically(path, propertyListXml(value), mode);
}

}
