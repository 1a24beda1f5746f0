#pragma once

#include "Platform/ui/Driver.h"
#include "Platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::sharing {

// The base of the composers and the link-share dialog: a screen presented modally that shows a
// heading and what is being shared, with a button per way the user can end it. The user driver
// ends it with any result through the subclass's finishAsUser().
class SharingSheet : public ui::ViewController {
    ZUMI_UI_OBJECT(SharingSheet, ui::ViewController)
public:
    void loadView() override;

protected:
    // The heading and the lines the sheet shows.
    virtual std::string heading() const = 0;
    virtual std::vector<std::string> lines() const = 0;
    // The buttons of the sheet: title and what a tap does.
    struct SheetButton {
        std::string title;
        std::function<void()> onTap;
    };
    virtual std::vector<SheetButton> buttons() = 0;

    // Refused unless the sheet is fully on screen, the front-most presented screen, and not yet finished.
    ui::DriverResult checkCanFinish() const;
    bool isFinished() const { return m_finished; }
    void markFinished() { m_finished = true; }
    // Takes the sheet off the screen, animated.
    void dismissSheet();

private:
    bool m_finished { false };
};

}
