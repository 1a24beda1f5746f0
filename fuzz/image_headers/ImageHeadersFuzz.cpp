// Images from bytes: the input is the file whose header gives the format and the size.

#include "FuzzSupport.h"

#include "Platform/ui/Image.h"

#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::setUpOnce();
    auto bytes = fuzzsupport::bytes(data, size);
    if (auto image = platform::ui::Image::withData(bytes, "fuzz")) {
        (void)image->format();
        (void)image->size();
    }
    // The same bytes as a file of the bundle, which reads only the header.
    auto path = fuzzsupport::emptyScratchFolder() / "picture.png";
    {
        std::ofstream file(path, std::ios::binary);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    if (auto image = platform::ui::Image::withContentsOfFile(path))
        (void)image->size();
    return 0;
}
