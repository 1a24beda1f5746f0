/*
 * Implements the shared test support. It provides one process-wide call log, the Recorder screen,
 * and the UITest fixture that clears the log and gives each test a new window. Recorder appends
 * every lifecycle, segue and unwind call to the log, prefixed by its name. Its registration
 * exposes name as a storyboard attribute, titleLabel as an outlet, close: as an action and
 * unwindToHome: as an unwind action.
 */
#include "UITestSupport.h"

#include "Platform/ui/Segue.h"
#include "Platform/ui/View.h"

namespace uitest {

using namespace platform::ui;

CallLog& calls()
{
    // A function-local static that outlives each test; SetUp and TearDown clear it.
    static CallLog log;
    return log;
}

void Recorder::registerClass(ClassBuilder<Recorder>& c)
{
    c.attribute("name", &Recorder::setName)
        .outlet("titleLabel", &Recorder::titleLabel)
        .action("close:", &Recorder::close)
        .unwindAction("unwindToHome:", &Recorder::unwindToHome);
}

void Recorder::log(const std::string& what, std::optional<bool> animated)
{
    std::string line = m_name + " " + what;
    // Only a true flag adds " animated"; viewDidLoad passes none and false adds nothing. For
    // example, a first showing logs "Home viewWillAppear".
    if (animated && *animated)
        line += " animated";
    calls().push_back(line);
}

void Recorder::viewDidLoad() { log("viewDidLoad"); }
void Recorder::viewWillAppear(bool animated) { log("viewWillAppear", animated); }
void Recorder::viewDidAppear(bool animated) { log("viewDidAppear", animated); }
void Recorder::viewWillDisappear(bool animated) { log("viewWillDisappear", animated); }
void Recorder::viewDidDisappear(bool animated) { log("viewDidDisappear", animated); }

void Recorder::prepareForSegue(const std::shared_ptr<Segue>& segue, const std::shared_ptr<Object>&)
{
    auto destination = std::dynamic_pointer_cast<Recorder>(segue->destinationViewController());
    // Falls back to the destination's class name when the destination is not a Recorder.
    log("prepareForSegue " + segue->identifier() + " to " + (destination ? destination->name() : segue->destinationViewController()->className()));
}

void Recorder::close(std::shared_ptr<Object> sender)
{
    ++closeCount;
    lastSender = std::move(sender);
    dismissViewControllerAnimated(true);
}

void Recorder::unwindToHome(const std::shared_ptr<Segue>& segue)
{
    auto source = std::dynamic_pointer_cast<Recorder>(segue->sourceViewController());
    log("unwindToHome: from " + (source ? source->name() : std::string("?")));
}

ZUMI_UI_REGISTER(Recorder)

void UITest::SetUp()
{
    KitTest::SetUp();
    calls().clear();
    window = std::make_shared<Window>();
}

void UITest::TearDown()
{
    KitTest::TearDown();
    window.reset();
    calls().clear();
}

void UITest::show(const std::shared_ptr<ViewController>& root)
{
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    // The appearance completes on the main queue, so settle runs one turn before show returns.
    settle();
}

}
