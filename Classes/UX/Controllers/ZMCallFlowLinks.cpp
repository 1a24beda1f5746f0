/*
 * Finds the screens that follow in the call flow through the class registry by name, and passes
 * the transaction between screens as a value stored on the screen under transactionKey.
 */
#include "Classes/UX/Controllers/ZMCallFlowLinks.h"

#include "Classes/Models/ZMTransaction.h"
#include "Classes/UX/Controllers/ZMNoAnswerDelegate.h"
#include "Platform/foundation/Log.h"
#include "Platform/ui/ClassRegistry.h"
#include "Platform/ui/ViewController.h"

using platform::ui::ClassRegistry;
using platform::ui::ViewController;

namespace ZMCallFlowLinks {

std::shared_ptr<ViewController> makeNoAnswerScreen(const std::shared_ptr<ZMNoAnswerDelegate>& delegate)
{
    const auto* info = ClassRegistry::shared().find(noAnswerClassName);
    // A class that is not registered, has no maker, or does not make a ViewController gives null,
    // which is logged below.
    auto screen = info && info->make ? std::dynamic_pointer_cast<ViewController>(info->make()) : nullptr;
    if (!screen) {
        platform::foundation::log(std::string("The no-answer screen ") + noAnswerClassName + " is not available");
        return nullptr;
    }
    // The delegate outlet takes the object that adopts the delegate protocol: the delegate is
    // always an interface object too (a screen).
    if (const auto* outlet = info->outlet("delegate"))
        (*outlet)(*screen, std::dynamic_pointer_cast<platform::ui::Object>(delegate));
    return screen;
}

bool isFeedbackScreen(const ViewController& screen)
{
    return ClassRegistry::shared().isKindOf(screen, feedbackClassName);
}

void handOverTransaction(ViewController& screen, const std::shared_ptr<ZMTransaction>& transaction)
{
    screen.setAssociatedValue(transactionKey, transaction);
}

std::shared_ptr<ZMTransaction> handedOverTransaction(const ViewController& screen)
{
    // When nothing is stored under the key, the result is null.
    auto* value = screen.associatedValueAs<std::shared_ptr<ZMTransaction>>(transactionKey);
    return value ? *value : nullptr;
}

}
