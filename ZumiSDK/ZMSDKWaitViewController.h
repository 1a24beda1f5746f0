#pragma once

#include "Classes/UX/Controllers/ZMWaitViewController.h"

class ZMSDKViewController;

// The waiting screen inside the kit: the kit root's close button is off while it shows, the kit
// root's shared camera preview lies over the preview area, the call starts as soon as the screen
// appears, the kit root presents the call screen and the kit's no-answer screen is pushed by
// "waitToNoAnswerSegue". Outside a kit root the kit's steps do nothing. While the host shows a
// screen of its own over the kit, the kit root cannot present the call: a call that is due then
// opens as soon as that screen has gone (told by this screen's appearance, or by the kit root when
// the host's screen lay over the kit without covering it).
class ZMSDKWaitViewController : public ZMWaitViewController {
    ZUMI_UI_OBJECT(ZMSDKWaitViewController, ZMWaitViewController)
public:
    static constexpr const char* noAnswerSegue = "waitToNoAnswerSegue";
    static constexpr const char* finalSegue = "waitToFinalSegue";

    static void registerClass(platform::ui::ClassBuilder<ZMSDKWaitViewController>&) { }

    // The nearest enclosing kit root, or nothing.
    std::shared_ptr<ZMSDKViewController> parentSdkViewController() const;

    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // A kit no-answer screen gets this screen as its delegate; no destination gets the transaction.
    void prepareForSegue(const std::shared_ptr<platform::ui::Segue>& segue, const std::shared_ptr<platform::ui::Object>& sender) override;

    void presentCall(const std::shared_ptr<ZMTransaction>& transaction) override;
    // Not while the kit root presents another screen.
    bool callAttemptMayOpenCall() override;
    void presentNoAnswer() override;
    // The kit's no-answer screen closes the kit itself: nothing to do here.
    void noAnswerViewDismissed(const std::shared_ptr<platform::ui::ViewController>&) override { }
};
