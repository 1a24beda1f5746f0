#pragma once

#include "Classes/UX/Controllers/ZMFeedbackVC.h"

class ZMCheckbox;
namespace platform::ui {
class LayoutConstraint;
}

// The kit's feedback screen, over the kit's call screen. Its two comment fields start closed and
// open with their check boxes; the recommendations prompt names the doctor; a closed field's text
// is not sent; after the submission the kit always goes on to its final screen, once.
class ZMSDKFeedbackViewController : public ZMFeedbackVC {
    ZUMI_UI_OBJECT(ZMSDKFeedbackViewController, ZMFeedbackVC)
public:
    static constexpr double openFieldHeight = 90;
    static constexpr double closedFieldHeight = 0;
    static constexpr double recommendationsScrollMargin = 10;
    static constexpr platform::dispatch::Duration fieldSlideDuration = std::chrono::milliseconds(400);
    static constexpr platform::dispatch::Duration nextButtonRevealDuration = std::chrono::milliseconds(250);
    static constexpr const char* doctorNamePlaceholder = "${doctor.name}";

    static void registerClass(platform::ui::ClassBuilder<ZMSDKFeedbackViewController>& c);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void setRating(std::optional<double> rating) override;
    // Closed fields are emptied (sent as "###"), then the base submission runs.
    void rate(std::shared_ptr<platform::ui::Object> sender) override;
    // Whatever the rating: the kit's stack moves on to the final screen and the call screen goes.
    void segueAfterRating() override;

    // The action of both check boxes, after their own toggle.
    void updateFields(const std::shared_ptr<platform::ui::Object>& sender);

    void textViewDidBeginEditing(platform::ui::TextView& textView) override;
    void textViewDidEndEditing(platform::ui::TextView& textView) override;

    // Outlets.
    std::shared_ptr<platform::ui::Button> nextButton() const { return m_nextButton.lock(); }
    std::shared_ptr<ZMCheckbox> reasonsCheckbox() const { return m_reasonsCheckbox.lock(); }
    std::shared_ptr<ZMCheckbox> recommendationsCheckbox() const { return m_recommendationsCheckbox.lock(); }
    std::shared_ptr<platform::ui::LayoutConstraint> reasonsFieldHeight() const { return m_reasonsFieldHeight; }
    std::shared_ptr<platform::ui::LayoutConstraint> recommendationsFieldHeight() const { return m_recommendationsFieldHeight; }
    std::shared_ptr<platform::ui::TextView> recommendationsLabel() const { return m_recommendationsLabel.lock(); }

private:
    static bool isOpen(const std::shared_ptr<platform::ui::LayoutConstraint>& height);

    std::weak_ptr<platform::ui::Button> m_nextButton;
    std::weak_ptr<ZMCheckbox> m_reasonsCheckbox;
    std::weak_ptr<ZMCheckbox> m_recommendationsCheckbox;
    std::shared_ptr<platform::ui::LayoutConstraint> m_reasonsFieldHeight;
    std::shared_ptr<platform::ui::LayoutConstraint> m_recommendationsFieldHeight;
    std::weak_ptr<platform::ui::TextView> m_recommendationsLabel;
    bool m_leftFeedback { false };
};
