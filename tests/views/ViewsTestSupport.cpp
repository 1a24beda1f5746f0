/*
 * Sets up the shared fixture and form model for the views' tests. FormModel builds its class
 * description once, with a factory, typed properties and named validators. Each of its
 * message-table overrides adds to the base table rather than replacing it. ViewsTest::SetUp writes
 * a main bundle to disk, seeds the shared app settings from that bundle and a JSON settings
 * object, puts a fresh view controller on a key window, and settles pending dispatch work.
 * TearDown releases the screen and window after the base fixture's own teardown.
 */
#include "ViewsTestSupport.h"

#include "Classes/Models/ZMAppSettings.h"
#include "Platform/foundation/Bundle.h"
#include "Platform/ui/View.h"

#include <filesystem>
#include <fstream>

namespace viewstest {

using platform::foundation::Json;

// The function-local static is built on the first call, and every later call returns the same
// object; `.superclass` names ZMModel's description as its parent.
const ZMModelClass& FormModel::staticClass()
{
    static const ZMModelClass modelClass {
        .name = "FormModel",
        .superclass = &ZMModel::staticClass(),
        .make = [] { return std::make_shared<FormModel>(); },
        .properties = {
            { "firstName", ZMValueKind::String },
            { "lastName", ZMValueKind::String },
            { "agreed", ZMValueKind::Any },
            { "code", ZMValueKind::String },
            { "pin", ZMValueKind::String },
            { "prefill", ZMValueKind::Dictionary },
        },
        .validators = {
            { "validateCode", &FormModel::validateCode },
            { "validatePin", &FormModel::validatePin },
        },
    };
    return modelClass;
}

ZMStringTable FormModel::longPropertyNames() const
{
    // Starting from the base table means only firstName gets a new long name here, and every other
    // key keeps what the base supplies.
    auto table = ZMModel::longPropertyNames();
    table["firstName"] = "First Name";
    return table;
}

ZMStringTable FormModel::shortValidationMessages() const
{
    auto table = ZMModel::shortValidationMessages();
    // The remote-validation key maps to itself in both tables, so its message is the key's own
    // text.
    table[ZMModelRemoteValidationRequired] = ZMModelRemoteValidationRequired;
    table["tooShort"] = "too short";
    return table;
}

ZMStringTable FormModel::longValidationMessages() const
{
    auto table = ZMModel::longValidationMessages();
    table[ZMModelRemoteValidationRequired] = ZMModelRemoteValidationRequired;
    table["tooShort"] = "The PIN is too short.";
    return table;
}

std::optional<std::string> FormModel::validatePin() const
{
    auto pin = stringForKey("pin");
    // A missing PIN and a short one both give "tooShort": "123" (size 3) fails and "1234" passes.
    if (pin && pin->size() >= 4)
        return std::nullopt;
    return std::string("tooShort");
}

void ViewsTest::SetUp()
{
    KitTest::SetUp();

    auto folder = dataDirectory() / "Host.app";
    std::filesystem::create_directories(folder);
    // The explicit length of 24 keeps the embedded zero bytes that the C-string constructor would
    // stop at.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10", 24);
    std::ofstream(folder / "valid.png", std::ios::binary) << png;
    // Both icon files get identical bytes; only their names differ.
    std::ofstream(folder / "invalid.png", std::ios::binary) << png;
    auto bundle = platform::foundation::Bundle::withPath(folder);
    platform::foundation::Bundle::setMain(bundle);

    Json file = { { "App Settings", {
                                        { "buttonBorderColor", "#336699" },
                                        { "buttonBorderWidth", 2 },
                                        { "buttonCornerRadius", 6 },
                                        { "styles", {
                                                        { "default", { { "color", "#222222" }, { "font", "Helvetica" }, { "size", 14 } } },
                                                        { "button", { { "color", "#ffffff" }, { "textColor", "#00ff00" } } },
                                                        { "inlineValidation", { { "color", "#ff0000" } } },
                                                    } },
                                    } } };
    // The same bundle is passed for both bundle arguments, and the JSON supplies the button
    // metrics and the named text styles.
    ZMAppSettings::initSharedWithBundle(bundle, bundle, file);

    window = std::make_shared<platform::ui::Window>();
    screen = std::make_shared<platform::ui::ViewController>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    // Runs work queued at zero elapsed time, so what showing the window scheduled has run before
    // each test begins.
    settle();
}

void ViewsTest::TearDown()
{
    KitTest::TearDown();
    screen.reset();
    window.reset();
}

}
