#pragma once

#include "Classes/UX/Controllers/ZMCallViewController.h"

// The kit's video-call screen, presented modally by the kit root. After a visit that asks for
// feedback it shows the kit's feedback screen ("sdkCallToFeedbackSegue"); after a short one the
// kit's navigation stack moves on to the final screen and the kit root dismisses this screen.
// That ending runs once, whichever end (the patient's, the doctor's) comes first.
class ZMSDKCallViewController : public ZMCallViewController {
    ZUMI_UI_OBJECT(ZMSDKCallViewController, ZMCallViewController)
public:
    static constexpr const char* feedbackSegue = "sdkCallToFeedbackSegue";

    static void registerClass(platform::ui::ClassBuilder<ZMSDKCallViewController>&) { }

    // A kit feedback screen receives the visit's transaction.
    void prepareForSegue(const std::shared_ptr<platform::ui::Segue>& segue, const std::shared_ptr<platform::ui::Object>& sender) override;

    void presentFeedback(const std::shared_ptr<ZMTransaction>& transaction) override;
    void leaveCallFlow() override;

private:
    std::shared_ptr<ZMTransaction> m_feedbackTransaction;
    bool m_leftCallFlow { false };
    bool m_feedbackShown { false };
};
