/*
 * The kit's call screen ends one way only. presentFeedback and leaveCallFlow each check both
 * flags, so whichever runs first blocks the other and any repeat. Feedback keeps the transaction
 * for prepareForSegue to hand over; leaving finds the kit root among the ancestors, moves its
 * stack to the final screen and dismisses.
 */
#include "ZumiSDK/ZMSDKCallViewController.h"

#include "Classes/Models/ZMTransaction.h"
#include "Classes/UX/Views/ZMViewControllerHelpers.h"
#include "Platform/ui/Segue.h"
#include "ZumiSDK/ZMSDKFeedbackViewController.h"
#include "ZumiSDK/ZMSDKViewController.h"

ZUMI_UI_REGISTER(ZMSDKCallViewController)

void ZMSDKCallViewController::prepareForSegue(const std::shared_ptr<platform::ui::Segue>& segue, const std::shared_ptr<platform::ui::Object>& sender)
{
    ViewController::prepareForSegue(segue, sender);
    if (auto feedback = std::dynamic_pointer_cast<ZMSDKFeedbackViewController>(segue->destinationViewController()))
        feedback->setTransaction(m_feedbackTransaction);
}

void ZMSDKCallViewController::presentFeedback(const std::shared_ptr<ZMTransaction>& transaction)
{
    if (m_feedbackShown || m_leftCallFlow)
        return;
    m_feedbackShown = true;
    // A model is no sender a segue can carry: the preparation takes the transaction from here.
    m_feedbackTransaction = transaction;
    performSegueWithIdentifier(feedbackSegue, nullptr);
}

void ZMSDKCallViewController::leaveCallFlow()
{
    if (m_leftCallFlow || m_feedbackShown)
        return;
    m_leftCallFlow = true;
    auto root = ancestorViewControllerOfClass<ZMSDKViewController>(*this);
    // The flag is already set, so without a kit root later calls also do nothing.
    if (!root)
        return;
    root->unwindToSdkAndPresentFinal(nullptr);
    root->dismissViewControllerAnimated(true);
}
