#pragma once

#include "Classes/Models/ZMModel.h"
#include "KitTest.h"
#include "Platform/ui/ViewController.h"
#include "Platform/ui/Window.h"

#include <memory>
#include <optional>
#include <string>

namespace viewstest {

// A form's model: a required first name, a box that must be checked, a code that only the back
// end can judge, a PIN of four characters or more, and a dictionary to read initial values from.
class FormModel : public ZMModel {
    ZM_MODEL(FormModel)
public:
    ZMStringList validates() const override { return { "firstName", "agreed", "code", "pin" }; }
    ZMStringList validatesPresence() const override { return { "firstName" }; }
    ZMStringList validatesYes() const override { return { "agreed" }; }
    ZMStringTable longPropertyNames() const override;
    ZMStringTable shortValidationMessages() const override;
    ZMStringTable longValidationMessages() const override;

    std::optional<std::string> validateCode() const { return std::string(ZMModelRemoteValidationRequired); }
    std::optional<std::string> validatePin() const;
};

// The fixture of the shared views' tests: a fresh interface and settings with styles, a main
// bundle holding the "valid" and "invalid" icons, and a screen on the key window.
class ViewsTest : public testsupport::KitTest {
protected:
    void SetUp() override;
    void TearDown() override;

    void settle() { advance(platform::dispatch::Duration::zero()); }
    void finishAnimations() { advanceSeconds(1); }

    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::ViewController> screen;
};

}
