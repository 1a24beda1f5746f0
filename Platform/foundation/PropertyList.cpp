/*
 * Converts property lists to and from the kit's Json values. Reading rejects bytes the library's
 * parser must not see: binary files that fail a structural walk, and XML that holds a NUL. It then
 * parses with libplist and converts the nodes recursively, refusing invalid UTF-8 and over-deep
 * nesting. Writing first asks problem() whether every value can be stored and read back unchanged.
 * Only then does fromJson build libplist nodes, which are rendered as XML and written atomically.
 */
#include "Platform/foundation/PropertyList.h"

#include "Platform/foundation/Files.h"
#include "Platform/foundation/JsonParsing.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <plist/plist.h>
#include <vector>

namespace platform::foundation {

namespace {

// Property-list dates count from 2001-01-01.
constexpr double kReferenceDateOffset = 978307200.0;
// A file may share objects between many places; this bounds what it may grow to once read.
constexpr uint64_t kMaximumExpandedObjects = 1u << 20;

// Lets unique_ptr free a whole libplist tree with plist_free.
struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// The system's reader of binary property lists stops the process on a NUL inside a text or key
// and recurses once per level of nesting (a few thousand levels overflow the stack; an object
// that holds itself never ends). This walks the file's object table first, without recursion,
// and lets the file through only when none of that can happen.
class BinaryPropertyListCheck {
public:
    explicit BinaryPropertyListCheck(std::string_view bytes)
        : m_bytes(bytes)
    {
    }

    bool passes()
    {
        // The walk relies on the bounds that readTrailer sets, so the trailer must be checked
        // first.
        return readTrailer() && walkFromTop();
    }

private:
    static constexpr size_t kHeaderSize = 8;
    static constexpr size_t kTrailerSize = 32;

    // A big-endian unsigned integer of 1 to 8 bytes, read only when it lies wholly before the
    // trailer: bytes 01 02 at width 2 give 258.
    std::optional<uint64_t> number(size_t at, size_t width) const
    {
        if (width == 0 || width > 8 || at > m_end || m_end - at < width)
            return std::nullopt;
        uint64_t value = 0;
        for (size_t i = 0; i < width; ++i)
            value = (value << 8) | static_cast<unsigned char>(m_bytes[at + i]);
        return value;
    }

    bool readTrailer()
    {
        // Anything shorter cannot hold a header and a trailer; the unchecked reads from trailer+6
        // to trailer+31 below depend on this.
        if (m_bytes.size() < kHeaderSize + kTrailerSize)
            return false;
        // m_end marks where the trailer begins; every later read stays below it.
        m_end = m_bytes.size() - kTrailerSize;
        size_t trailer = m_end;
        m_offsetSize = static_cast<unsigned char>(m_bytes[trailer + 6]);
        m_refSize = static_cast<unsigned char>(m_bytes[trailer + 7]);
        auto read64 = [&](size_t at) {
            uint64_t value = 0;
            for (size_t i = 0; i < 8; ++i)
                value = (value << 8) | static_cast<unsigned char>(m_bytes[at + i]);
            return value;
        };
        // Each is a big-endian 64-bit field, read without checks because the size test above
        // covers all 32 trailer bytes.
        m_count = read64(trailer + 8);
        m_top = read64(trailer + 16);
        m_table = read64(trailer + 24);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            return false;
        if (m_table < kHeaderSize || m_table > m_end || m_count == 0 || m_top >= m_count)
            return false;
        // Every offset-table entry must fit before the trailer. It is written as a division so
        // that count times width cannot overflow: 40 bytes of table at width 2 allow at most 20
        // objects.
        return m_count <= (m_end - m_table) / m_offsetSize;
    }

    std::optional<size_t> offsetOf(uint64_t object) const
    {
        // The index stays in range because object is below m_count, which readTrailer bounded by
        // the room the table has.
        auto offset = number(static_cast<size_t>(m_table + object * m_offsetSize), m_offsetSize);
        // An offset into the header or the trailer is refused, so the marker byte that callers
        // read next is in bounds.
        if (!offset || *offset < kHeaderSize || *offset >= m_end)
            return std::nullopt;
        return static_cast<size_t>(*offset);
    }

    // The length that follows a marker (its low four bits, or an integer object after it when
    // they are all set), and where the object's contents begin.
    std::optional<std::pair<uint64_t, size_t>> lengthAt(size_t offset) const
    {
        auto marker = static_cast<unsigned char>(m_bytes[offset]);
        uint64_t length = marker & 0x0f;
        size_t start = offset + 1;
        if (length != 0x0f)
            return std::pair { length, start };
        // When all four low bits are set, an integer marker follows. Its high bits must be 0x10,
        // and its low bits give the width as a power of two: 0x11 means a 2-byte length, and above
        // 3 (8 bytes) is refused.
        auto intMarker = number(start, 1);
        if (!intMarker || (*intMarker & 0xf0) != 0x10 || (*intMarker & 0x0f) > 3)
            return std::nullopt;
        size_t width = size_t(1) << (*intMarker & 0x0f);
        auto value = number(start + 1, width);
        if (!value)
            return std::nullopt;
        return std::pair { *value, start + 1 + width };
    }

    // The objects an object refers to; nothing when the object is damaged.
    std::optional<std::vector<uint64_t>> inspect(uint64_t object) const
    {
        auto offset = offsetOf(object);
        if (!offset)
            return std::nullopt;
        auto kind = static_cast<unsigned char>(m_bytes[*offset]) & 0xf0;
        std::vector<uint64_t> children;
        // Objects of any other kind refer to nothing and have no bytes to check.
        if (kind != 0x50 && kind != 0x60 && kind != 0x70 && kind != 0xa0 && kind != 0xc0 && kind != 0xd0)
            return children;
        auto length = lengthAt(*offset);
        if (!length)
            return std::nullopt;
        auto [count, start] = *length;
        // Bytes left between the contents and the trailer; zero when the length field already runs
        // past the trailer.
        size_t available = m_end - std::min(start, m_end);
        if (kind == 0x50 || kind == 0x70 || kind == 0x60) {
            // Kinds 0x50 and 0x70 are scanned byte by byte and 0x60 in two-byte units; an all-zero
            // unit refuses the object. The count is first checked against the room left.
            size_t unit = kind == 0x60 ? 2 : 1;
            if (count > available / unit)
                return std::nullopt;
            for (size_t i = 0; i < count; ++i) {
                bool nul = unit == 1 ? m_bytes[start + i] == '\0' : (m_bytes[start + 2 * i] == '\0' && m_bytes[start + 2 * i + 1] == '\0');
                if (nul)
                    return std::nullopt;
            }
            return children;
        }
        // Objects of kind 0xd0 hold two references per counted entry.
        uint64_t refs = kind == 0xd0 ? count * 2 : count;
        // Because count is tested first, count * 2 cannot have overflowed by the time refs is
        // compared.
        if (count > available / m_refSize || refs > available / m_refSize)
            return std::nullopt;
        children.reserve(static_cast<size_t>(refs));
        for (uint64_t i = 0; i < refs; ++i) {
            auto ref = number(static_cast<size_t>(start + i * m_refSize), m_refSize);
            // A reference at or past the object count would index the walk's tables out of range.
            if (!ref || *ref >= m_count)
                return std::nullopt;
            children.push_back(*ref);
        }
        return children;
    }

    // Depth-first from the top object, with an explicit stack: every object reachable is
    // inspected once; an object met again while it is being walked is a cycle.
    bool walkFromTop()
    {
        enum : uint8_t { Unseen, Open, Done };
        // Per-object tables: the walk state, the height of the object's subtree (a leaf is 1), and
        // how many objects it grows to once shared references are copied out.
        std::vector<uint8_t> state(static_cast<size_t>(m_count), Unseen);
        std::vector<uint32_t> depth(static_cast<size_t>(m_count), 0);
        std::vector<uint64_t> expanded(static_cast<size_t>(m_count), 0);
        struct Frame {
            uint64_t object;
            std::vector<uint64_t> children;
            size_t next { 0 };
        };
        std::vector<Frame> stack;
        auto open = [&](uint64_t object) {
            auto children = inspect(object);
            if (!children)
                return false;
            state[object] = Open;
            stack.push_back({ object, std::move(*children) });
            // This bounds only the path the walk holds; objects already Done can still add depth,
            // which the final check catches.
            return stack.size() <= MaximumJsonDepth;
        };
        if (!open(m_top))
            return false;
        while (!stack.empty()) {
            // Taken afresh on each pass, because open() pushes onto the stack and may invalidate
            // an earlier reference.
            auto& frame = stack.back();
            if (frame.next < frame.children.size()) {
                uint64_t child = frame.children[frame.next++];
                // A child still Open lies on the current path, so it is a cycle.
                if (state[child] == Open)
                    return false;
                // Done children are not reopened, so each object is inspected once however often
                // it is shared.
                if (state[child] == Unseen && !open(child))
                    return false;
                continue;
            }
            uint32_t deepest = 0;
            uint64_t total = 1;
            for (auto child : frame.children) {
                deepest = std::max(deepest, depth[child]);
                // Clamped at one past the limit so that heavy sharing cannot overflow. For A
                // referring twice to a leaf B, B counts 1 and A counts 1+1+1 = 3.
                total = std::min(total + expanded[child], kMaximumExpandedObjects + 1);
            }
            if (total > kMaximumExpandedObjects)
                return false;
            depth[frame.object] = deepest + 1;
            expanded[frame.object] = total;
            state[frame.object] = Done;
            stack.pop_back();
        }
        // A Done object reached from deep in the path can make the tree deeper than the stack ever
        // was: a 100-deep path ending at a shared object of height 100 gives 200.
        return depth[m_top] <= MaximumJsonDepth;
    }

    std::string_view m_bytes;
    size_t m_end { 0 };
    size_t m_offsetSize { 0 };
    size_t m_refSize { 0 };
    uint64_t m_count { 0 };
    uint64_t m_top { 0 };
    uint64_t m_table { 0 };
};

bool isAcceptableText(const char* text)
{
    return text && isValidUtf8(text);
}

// The value of a node; nothing when a text is not UTF-8 or the nesting is too deep for the kit.
std::optional<Json> toJson(plist_t node, size_t depth = 1)
{
    // Depth is counted from 1 at the root, the same count and limit that problem() applies when
    // writing.
    if (depth > MaximumJsonDepth)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        Json out = Json::object();
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        bool ok = true;
        while (ok) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            if (!key)
                break;
            // A key that is not UTF-8, or an item that fails, stops the loop and fails the whole
            // dictionary; the key is still freed below.
            auto item = isAcceptableText(key) ? toJson(value, depth + 1) : std::nullopt;
            if (item)
                out[key] = std::move(*item);
            else
                ok = false;
            std::free(key);
        }
        std::free(iter);
        if (!ok)
            return std::nullopt;
        return out;
    }
    case PLIST_ARRAY: {
        Json out = Json::array();
        for (uint32_t i = 0; i < plist_array_get_size(node); ++i) {
            auto item = toJson(plist_array_get_item(node, i), depth + 1);
            if (!item)
                return std::nullopt;
            out.push_back(std::move(*item));
        }
        return out;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        std::optional<Json> out;
        // A string node without text reads as an empty text; one that is not UTF-8 leaves `out`
        // empty, which fails the whole read.
        if (!text)
            out = std::string();
        else if (isAcceptableText(text))
            out = std::string(text);
        std::free(text);
        return out;
    }
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return Json(value != 0);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // Negative integers arrive in two's complement.
        if (value > static_cast<uint64_t>(INT64_MAX))
            return Json(static_cast<int64_t>(value));
        return Json(value);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return Json(value);
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Moved from the 2001 epoch to 1970, with microseconds kept as a fraction. The key matches
        // Json's date form, so isDate() recognises the result.
        double unix = kReferenceDateOffset + sec + usec / 1e6;
        return Json { { "$date", unix } };
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        // Data becomes a Json binary value, which fromJson turns back into data.
        Json out = Json::binary(std::vector<uint8_t>(bytes, bytes + length));
        std::free(bytes);
        return out;
    }
    default:
        // Node types not handled above read as null.
        return Json(nullptr);
    }
}

// A date as the format's whole seconds since 2001 (32 bits) and microseconds; nothing when the
// format cannot hold it.
std::optional<std::pair<int32_t, int32_t>> dateFields(const Json& value)
{
    double relative = value["$date"].get<double>() - kReferenceDateOffset;
    if (!std::isfinite(relative))
        return std::nullopt;
    // Flooring keeps the microseconds non-negative: -0.5 s gives whole -1 and 500000 microseconds.
    double whole = std::floor(relative);
    double micros = std::round((relative - whole) * 1e6);
    // Rounding can reach a full second: 1.9999999 s gives 2 and 0, not 1 and 1000000.
    if (micros >= 1e6) {
        whole += 1;
        micros = 0;
    }
    if (whole < std::numeric_limits<int32_t>::min() || whole > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return std::pair { static_cast<int32_t>(whole), static_cast<int32_t>(micros) };
}

std::optional<std::string> textProblem(const std::string& text, const char* what)
{
    // The NUL test comes first, so a text holding one is refused even when it is otherwise valid
    // UTF-8.
    if (text.find('\0') != std::string::npos)
        return std::string(what) + " holds a NUL character";
    if (!isValidUtf8(text))
        return std::string(what) + " is not UTF-8";
    return std::nullopt;
}

std::optional<std::string> problem(const Json& value, size_t depth)
{
    if (depth > MaximumJsonDepth)
        return "lists and dictionaries nest too deep";
    // Dates are checked before the type switch, so a {"$date": number} object is checked as a date
    // and not as a dictionary.
    if (isDate(value)) {
        if (!dateFields(value))
            return "a date lies outside December 1932 to January 2069 (68 years either side of 2001), which a property list cannot hold";
        return std::nullopt;
    }
    switch (value.type()) {
    case Json::value_t::object:
        for (auto& [key, item] : value.items()) {
            if (auto why = textProblem(key, "a key"))
                return why;
            if (auto why = problem(item, depth + 1))
                return why;
        }
        return std::nullopt;
    case Json::value_t::array:
        for (auto& item : value) {
            if (auto why = problem(item, depth + 1))
                return why;
        }
        return std::nullopt;
    case Json::value_t::string:
        return textProblem(value.get_ref<const std::string&>(), "a text");
    case Json::value_t::number_unsigned:
        if (value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
            return "an integer above 9223372036854775807 would read back as a negative number";
        return std::nullopt;
    case Json::value_t::number_float:
        if (!std::isfinite(value.get<double>()))
            return "a real number is not finite";
        return std::nullopt;
    case Json::value_t::discarded:
        return "the value is not one";
    // Null, booleans, signed integers and binary data always pass; fromJson drops nulls inside
    // containers.
    default:
        return std::nullopt;
    }
}

// Only for values that propertyListProblem() has passed.
plist_t fromJson(const Json& value)
{
    if (isDate(value)) {
        auto [seconds, micros] = *dateFields(value);
        return plist_new_date(seconds, micros);
    }
    switch (value.type()) {
    case Json::value_t::object: {
        plist_t dict = plist_new_dict();
        for (auto& [key, item] : value.items()) {
            // Null members are left out, so a round trip loses them.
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
        // Negative integers are stored in two's complement; toJson turns them back.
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
        // After problem() has passed, only a top-level null reaches here, and it is written as an
        // empty text.
        return plist_new_string("");
    }
}

}

std::optional<Json> readPropertyList(std::string_view bytes)
{
    // Empty input is refused, and the library takes a 32-bit length, so larger input cannot be
    // passed.
    if (bytes.empty() || bytes.size() > UINT32_MAX)
        return std::nullopt;
    auto length = static_cast<uint32_t>(bytes.size());
    // Binary bytes must pass the walk before the library's parser sees them.
    if (plist_is_binary(bytes.data(), length)) {
        if (!BinaryPropertyListCheck(bytes).passes())
            return std::nullopt;
    } else if (bytes.find('\0') != std::string_view::npos) {
        // XML cannot hold a NUL; the system's reader would stop the process on one in a text.
        return std::nullopt;
    }
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), length, &root);
    if (!root)
        return std::nullopt;
    // Owned from here, so the tree is freed whether or not the conversion succeeds.
    PlistPtr owner(root);
    return toJson(root);
}

std::optional<Json> readPropertyListFile(const std::filesystem::path& path)
{
    // No size limit is passed, so the whole file is read.
    auto bytes = readFile(path);
    if (!bytes)
        return std::nullopt;
    return readPropertyList(*bytes);
}

std::optional<std::string> propertyListProblem(const Json& value)
{
    // The top value counts as depth 1.
    return problem(value, 1);
}

std::optional<std::string> propertyListXml(const Json& value)
{
    // fromJson assumes this check has passed.
    if (propertyListProblem(value))
        return std::nullopt;
    PlistPtr root(fromJson(value));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(root.get()), &xml, &length);
    // A null result from the library gives an empty text.
    std::string out(xml ? xml : "", length);
    std::free(xml);
    return out;
}

bool writePropertyListFile(const std::filesystem::path& path, const Json& value, unsigned mode)
{
    auto xml = propertyListXml(value);
    // A value that fails the check writes nothing and returns false.
    return xml && writeFileAtomically(path, *xml, mode);
}

}
