#pragma once

#include "Platform/foundation/Bundle.h"
#include "Platform/ui/Geometry.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::ui {

// An image: where it came from and, for PNG and GIF files, its size in pixels. The headless
// interface never decodes pixels.
class Image {
public:
    // The image of that name in the bundle (the main bundle when none is given): the file itself
    // when the name has an extension, else "<name>.png", "<name>@2x.png", "<name>@3x.png",
    // "<name>.jpg", "<name>.jpeg" or "<name>.gif". Nothing when there is no such file.
    static std::shared_ptr<Image> named(const std::string& name, std::shared_ptr<foundation::Bundle> bundle = nullptr);
    static std::shared_ptr<Image> withContentsOfFile(const std::filesystem::path& file);
    // An image from bytes that begin like a PNG, JPEG, GIF or WebP file; nothing for other bytes.
    static std::shared_ptr<Image> withData(std::string_view bytes, std::string name = {});

    const std::string& name() const { return m_name; }
    const std::optional<std::filesystem::path>& path() const { return m_path; }
    const std::string& format() const { return m_format; }
    Size size() const { return m_size; }

    Image(std::string name, std::optional<std::filesystem::path> path, std::string format, Size size);

private:
    std::string m_name;
    std::optional<std::filesystem::path> m_path;
    std::string m_format;
    Size m_size;
};

}
