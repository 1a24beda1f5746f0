/*
 * Builds Image records from files, bundle names or raw bytes by sniffing the leading bytes for a
 * format and, for PNG and GIF, a pixel size; no pixels are decoded. named resolves a name to a
 * bundle path and hands it to withContentsOfFile, which reads only the first 64 bytes through
 * readHead and passes them to sniff.
 */
#include "Platform/ui/Image.h"

#include <fstream>
#include <iterator>

namespace platform::ui {

namespace {

struct Sniffed {
    std::string format;
    Size size;
};

// Each branch checks the length before any byte is read, so short or empty input falls through to
// nullopt.
std::optional<Sniffed> sniff(std::string_view bytes)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // PNG width and height are the 32-bit big-endian values at offsets 16 and 20, which is why at
    // least 24 bytes are required.
    if (bytes.size() >= 24 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) {
        auto be32 = [&](size_t i) { return double((uint32_t(byte(i)) << 24) | (uint32_t(byte(i + 1)) << 16) | (uint32_t(byte(i + 2)) << 8) | byte(i + 3)); };
        return Sniffed { "png", { be32(16), be32(20) } };
    }
    if (bytes.size() >= 10 && (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a")) {
        // GIF width and height are 16-bit little-endian values at offsets 6 and 8; bytes 0x40 0x01
        // give 64 + 256 = 320.
        auto le16 = [&](size_t i) { return double(uint32_t(byte(i)) | (uint32_t(byte(i + 1)) << 8)); };
        return Sniffed { "gif", { le16(6), le16(8) } };
    }
    // JPEG and WebP are recognised by format only; their size stays empty.
    if (bytes.size() >= 3 && byte(0) == 0xFF && byte(1) == 0xD8 && byte(2) == 0xFF)
        return Sniffed { "jpeg", {} };
    if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP")
        return Sniffed { "webp", {} };
    return std::nullopt;
}

std::optional<std::string> readHead(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    // Reads at most 64 bytes, then shrinks the buffer to what was actually read, so a 10-byte file
    // yields a 10-byte head.
    std::string head(64, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    return head;
}

}

Image::Image(std::string name, std::optional<std::filesystem::path> path, std::string format, Size size)
    : m_name(std::move(name))
    , m_path(std::move(path))
    , m_format(std::move(format))
    , m_size(size)
{
}

std::shared_ptr<Image> Image::withContentsOfFile(const std::filesystem::path& file)
{
    auto head = readHead(file);
    if (!head)
        return nullptr;
    auto sniffed = sniff(*head);
    auto extension = file.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    // Only a file that cannot be opened gives nullptr; unrecognised content still makes an Image.
    return std::make_shared<Image>(file.stem().string(), file, sniffed ? sniffed->format : extension, sniffed ? sniffed->size : Size {});
}

std::shared_ptr<Image> Image::withData(std::string_view bytes, std::string name)
{
    auto sniffed = sniff(bytes);
    // Unlike the file path, bytes that match no known format give no image.
    if (!sniffed)
        return nullptr;
    return std::make_shared<Image>(std::move(name), std::nullopt, sniffed->format, sniffed->size);
}

std::shared_ptr<Image> Image::named(const std::string& name, std::shared_ptr<foundation::Bundle> bundle)
{
    if (name.empty())
        return nullptr;
    if (!bundle)
        bundle = foundation::Bundle::main();
    std::optional<std::filesystem::path> found;
    // A name that already has an extension is tried as given before any suffix.
    if (std::filesystem::path(name).has_extension())
        found = bundle->pathForResource(name, "");
    for (auto suffix : { ".png", "@2x.png", "@3x.png", ".jpg", ".jpeg", ".gif" }) {
        if (found)
            break;
        found = bundle->pathForResource(name + suffix, "");
    }
    if (!found)
        return nullptr;
    auto image = withContentsOfFile(*found);
    if (image)
        image->m_name = name;
    return image;
}

}
