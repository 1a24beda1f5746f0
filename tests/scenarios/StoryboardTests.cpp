/*
 * Checks that the kit's storyboard resource holds every screen class and segue the road uses, and
 * that each scene can be built and loaded on its own. One test reads it through the storyboard by
 * name; the other rewrites the raw JSON so every scene has an identifier, then instantiates and
 * loads each one. A storyboard fault is expected to surface either as an exception or as a log
 * entry containing "Storyboard".
 */
#include "KitScreenTest.h"

#include "Platform/foundation/Bundle.h"
#include "Platform/ui/Storyboard.h"
#include "ZumiSDK/ZumiSDK.h"

#include <fstream>
#include <gmock/gmock.h>
#include <map>
#include <set>

namespace roadtest {
namespace {

using platform::foundation::Json;
using platform::ui::Storyboard;

class KitStoryboard : public kittest::KitScreenTest {
protected:
    Json storyboardJson() const
    {
        // The raw resource JSON, so a test can change it before building a storyboard from it.
        std::ifstream file(resourceBundleFolder() / "ZumiSDK.storyboard");
        return Json::parse(file);
    }
};

TEST_F(KitStoryboard, EveryScreenOfTheRoadIsASceneWithTheSeguesThatLeadOn)
{
    auto board = Storyboard::storyboardWithName("ZumiSDK", ZumiSDK::bundle());
    ASSERT_TRUE(board);
    std::map<std::string, const platform::ui::StoryboardScene*> byClass;
    std::set<std::string> segues;
    for (auto& scene : board->scenes()) {
        // emplace keeps the first scene of a class and ignores later ones of the same class.
        byClass.emplace(scene->className, scene.get());
        for (auto& segue : scene->segues)
            segues.insert(segue.identifier);
    }
    for (auto name : { "ZMSDKViewController", "ZMSDKWelcomeViewController", "ZMSDKConfirmViewController", "ZMSDKSetupContainerViewController",
             "ZMSDKUserSetupSubviewController", "ZMSDKCardSetupSubviewController", "ZMSDKConsentSetupSubviewController", "ZMSDKWaitViewController",
             "ZMSDKCallViewController", "ZMSDKFeedbackViewController", "ZMSDKNoAnswerViewController", "ZMSDKFinalViewController" })
        EXPECT_TRUE(byClass.contains(name)) << name;
    for (auto name : { "waitToNoAnswerSegue", "waitToFinalSegue", "sdkCallToFeedbackSegue", "sdkConsentToPrepSegue", "sdkSetupToAppointmentSegue" })
        EXPECT_TRUE(segues.contains(name)) << name;
    auto call = board->instantiateViewControllerWithIdentifier("ZMSDKCallViewController");
    // Instantiation by that identifier must give the call screen's class, since the kit root looks
    // the screen up that way.
    EXPECT_EQ(call->className(), "ZMSDKCallViewController") << "the kit root finds the call screen by its class name";
}

TEST_F(KitStoryboard, EverySceneLoadsWithItsOutletsActionsAndViews)
{
    // Every scene made by an identifier of its own, so that each can be made alone.
    auto json = storyboardJson();
    for (auto& scene : json["scenes"])
        scene["storyboardIdentifier"] = "scene:" + scene["id"].get<std::string>();
    auto board = Storyboard::storyboardWithJson(json, "ZumiSDK", ZumiSDK::bundle());
    ASSERT_TRUE(board);
    for (auto& scene : json["scenes"]) {
        auto id = scene["id"].get<std::string>();
        SCOPED_TRACE(id);
        std::shared_ptr<platform::ui::ViewController> screen;
        // SCOPED_TRACE above names the scene in any failure; a throw is recorded and the null
        // check below stops that test.
        EXPECT_NO_THROW(screen = board->instantiateViewControllerWithIdentifier("scene:" + id));
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->className(), scene["class"].get<std::string>());
        EXPECT_NO_THROW(screen->loadViewIfNeeded());
        EXPECT_TRUE(screen->isViewLoaded());
    }
    // Faults that do not throw are caught here through the log.
    EXPECT_FALSE(log().contains("Storyboard")) << "no fault of the storyboard was logged";
}

}
}
