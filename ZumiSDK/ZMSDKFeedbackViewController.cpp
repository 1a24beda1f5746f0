/*
 * Adapts the shared feedback screen to the kit. Its comment fields are collapsed by height
 * constraints that the check boxes open and close, and the doctor's name is put into the
 * recommendations prompt. The next button fades in once a rating is set, and the kit is closed
 * after the rating is sent. updateFields keeps each field's constraint, the keyboard focus and the
 * reasons field's return key in step with the check boxes. rate empties closed fields before the
 * base submission, and m_leftFeedback lets segueAfterRating act only once.
 */
#include "ZumiSDK/ZMSDKFeedbackViewController.h"

#include "Classes/Models/ZMDoctor.h"
#include "Classes/Models/ZMTransaction.h"
#include "Classes/UX/Views/ZMCheckbox.h"
#include "Classes/UX/Views/ZMViewControllerHelpers.h"
#include "Classes/UX/Views/ZMViewHelpers.h"
#include "Platform/ui/Animation.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/LayoutConstraint.h"
#include "Platform/ui/ScrollView.h"
#include "Platform/ui/TextView.h"
#include "ZumiSDK/ZMSDKViewController.h"

using namespace platform::ui;

ZUMI_UI_REGISTER(ZMSDKFeedbackViewController)

void ZMSDKFeedbackViewController::registerClass(ClassBuilder<ZMSDKFeedbackViewController>& c)
{
    c.outlet("nextButton", &ZMSDKFeedbackViewController::m_nextButton)
        .outlet("reasonsCheckbox", &ZMSDKFeedbackViewController::m_reasonsCheckbox)
        .outlet("reasonsFieldHeight", &ZMSDKFeedbackViewController::m_reasonsFieldHeight)
        .outlet("recommendationsCheckbox", &ZMSDKFeedbackViewController::m_recommendationsCheckbox)
        .outlet("recommendationsFieldHeight", &ZMSDKFeedbackViewController::m_recommendationsFieldHeight)
        .outlet("recommendationsLabel", &ZMSDKFeedbackViewController::m_recommendationsLabel)
        .action("updateFields:", &ZMSDKFeedbackViewController::updateFields);
}

bool ZMSDKFeedbackViewController::isOpen(const std::shared_ptr<LayoutConstraint>& height)
{
    // A missing constraint counts as closed; a present one counts as open whenever its constant
    // differs from closedFieldHeight.
    return height && height->constant() != closedFieldHeight;
}

void ZMSDKFeedbackViewController::viewDidLoad()
{
    ZMFeedbackVC::viewDidLoad();
    // Both fields start closed whatever the storyboard says. The layout is applied at once so that
    // they do not animate shut on first display.
    for (auto& height : { m_reasonsFieldHeight, m_recommendationsFieldHeight }) {
        if (height)
            height->setConstant(closedFieldHeight);
    }
    if (auto view = viewIfLoaded())
        view->layoutIfNeeded();

    // Without a doctor's name the prompt keeps its text: a placeholder needs a name to stand for.
    auto label = recommendationsLabel();
    auto doctor = transaction() ? transaction()->doctor() : nullptr;
    auto name = doctor ? doctor->name() : std::nullopt;
    if (!label || !name || name->empty())
        return;
    auto text = label->text();
    const std::string placeholder = doctorNamePlaceholder;
    // The search resumes after the inserted name, so a name that itself contains the placeholder
    // is not replaced again. For example, "Ask ${doctor.name}" with the name "Dr A" becomes "Ask
    // Dr A", and the next search starts at 4 + 4 = 8.
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + name->size()))
        text.replace(at, placeholder.size(), *name);
    label->setText(text);
}

void ZMSDKFeedbackViewController::viewWillAppear(bool animated)
{
    ZMFeedbackVC::viewWillAppear(animated);
    if (auto root = ancestorViewControllerOfClass<ZMSDKViewController>(*this))
        root->setIsCloseButtonEnabled(true, animated);
}

void ZMSDKFeedbackViewController::setRating(std::optional<double> rating)
{
    ZMFeedbackVC::setRating(rating);
    auto next = nextButton();
    // The button fades to full opacity for any rating value, an empty one included.
    Animation::animate(nextButtonRevealDuration, [next] {
        if (next)
            next->setAlpha(1.0);
    });
}

void ZMSDKFeedbackViewController::updateFields(const std::shared_ptr<Object>&)
{
    auto view = viewIfLoaded();
    // The first responder is captured before any constraint changes, so that a field being closed
    // can give up the keyboard.
    auto responder = view ? firstResponder(*view) : nullptr;
    auto reasons = reasonsField();
    auto recommendations = recommendationsField();

    auto reasonsBox = reasonsCheckbox();
    bool reasonsChecked = reasonsBox && reasonsBox->isChecked();
    // Only a change acts: when a check box already matches its field's open state, the constraint
    // and the focus are left alone.
    if (m_reasonsFieldHeight && reasonsChecked != isOpen(m_reasonsFieldHeight)) {
        m_reasonsFieldHeight->setConstant(reasonsChecked ? openFieldHeight : closedFieldHeight);
        if (reasons && responder == reasons && !reasonsChecked)
            reasons->resignFirstResponder();
    }

    auto recommendationsBox = recommendationsCheckbox();
    bool recommendationsChecked = recommendationsBox && recommendationsBox->isChecked();
    if (m_recommendationsFieldHeight && recommendationsChecked != isOpen(m_recommendationsFieldHeight)) {
        m_recommendationsFieldHeight->setConstant(recommendationsChecked ? openFieldHeight : closedFieldHeight);
        if (reasons) {
            // The reasons field's return key reads Next only while an open recommendations field
            // follows it; otherwise it reads Done.
            reasons->setReturnKeyType(recommendationsChecked ? ReturnKeyType::Next : ReturnKeyType::Done);
            reasons->reloadInputViews();
        }
        // The responder is read again because the reasons block above may have resigned it.
        responder = view ? firstResponder(*view) : nullptr;
        if (reasons && responder == reasons) {
            // The keyboard shows the new return key once the field takes the focus anew.
            reasons->resignFirstResponder();
            reasons->becomeFirstResponder();
        }
        if (recommendations && responder == recommendations && !recommendationsChecked)
            recommendations->resignFirstResponder();
    }

    // One animated layout pass slides whichever fields changed.
    Animation::animate(fieldSlideDuration, [view] {
        if (view)
            view->layoutIfNeeded();
    });
}

void ZMSDKFeedbackViewController::rate(std::shared_ptr<Object> sender)
{
    auto recommendationsBox = recommendationsCheckbox();
    // A missing or unchecked check box counts as closed, so text typed before closing the field is
    // not sent.
    if (!(recommendationsBox && recommendationsBox->isChecked()))
        if (auto field = recommendationsField())
            field->setText("");
    auto reasonsBox = reasonsCheckbox();
    if (!(reasonsBox && reasonsBox->isChecked()))
        if (auto field = reasonsField())
            field->setText("");
    ZMFeedbackVC::rate(std::move(sender));
}

void ZMSDKFeedbackViewController::segueAfterRating()
{
    // The submission's answer and a retry's may both lead here: the kit's flow ends once.
    if (m_leftFeedback)
        return;
    m_leftFeedback = true;
    auto root = ancestorViewControllerOfClass<ZMSDKViewController>(*this);
    // m_leftFeedback is already set, so without a kit root any later call does nothing as well.
    if (!root)
        return;
    // The final screen is reached in the kit's stack first, and then the root dismisses whatever
    // it presents.
    root->unwindToSdkAndPresentFinal(nullptr);
    root->dismissViewControllerAnimated(true);
}

void ZMSDKFeedbackViewController::textViewDidBeginEditing(TextView& textView)
{
    auto scroll = scrollView();
    if (scroll && &textView == recommendationsField().get())
        scroll->setContentOffset({ 0, (m_reasonsFieldHeight ? m_reasonsFieldHeight->constant() : 0) + recommendationsScrollMargin }, true);
}

void ZMSDKFeedbackViewController::textViewDidEndEditing(TextView&)
{
    // Whichever text view ends editing, the scroll goes back to the top.
    if (auto scroll = scrollView())
        scroll->setContentOffset({ 0, 0 }, true);
}
