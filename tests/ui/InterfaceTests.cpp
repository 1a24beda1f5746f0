/*
 * Checks interface widgets through Driver and through their own test hooks. These are the status
 * bar overlay's show, fade-out and record of texts; the star rating's observed, clamped value; the
 * month-and-year picker's minimum year and delegate calls; and remote images loaded through the
 * shared ImageCache. Each test runs on a fresh plain controller shown by the fixture. The image
 * tests replace the cache's loader with one that stores the completion, so the test chooses when a
 * load ends and with what bytes, then calls settle so results posted to the main queue land.
 */
#include "UITestSupport.h"

#include "Platform/interface/MonthYearPicker.h"
#include "Platform/interface/RemoteImageView.h"
#include "Platform/interface/StarRatingView.h"
#include "Platform/interface/StatusBarOverlay.h"
#include "Platform/net/ImageCache.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Driver.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/Window.h"

#include <thread>

using namespace platform::ui;
using namespace platform::interface;

namespace {

class InterfaceTest : public uitest::UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        screen = std::make_shared<ViewController>();
        show(screen);
    }
    std::shared_ptr<ViewController> screen;
};

TEST_F(InterfaceTest, TheStatusBarShowsOverEverythingWithoutTakingTouches)
{
    auto button = std::make_shared<Button>(Rect::make(0, 0, 100, 40));
    button->setTitle("Top");
    screen->view()->addSubview(button);
    StatusBarOverlay::showWithStatus("Submitting your feedback...");
    EXPECT_TRUE(StatusBarOverlay::isVisible());
    // The status line comes before every screen in the snapshot, and it notes that a spinner shows
    // with it.
    EXPECT_TRUE(Driver::snapshot().starts_with("status bar \"Submitting your feedback...\" (spinner)\nscreen")) << Driver::snapshot();
    EXPECT_TRUE(Driver::tap("Top")) << "touches pass through the strip";

    StatusBarOverlay::dismiss();
    // isVisible turns false as soon as dismiss is called, even though the fade-out is still
    // running.
    EXPECT_FALSE(StatusBarOverlay::isVisible());
    StatusBarOverlay::showWithStatus("Reconnecting");
    finishTransitions();
    // After the transitions end, the overlay is still in a window, so the show during the fade-out
    // was not undone by the fade's end.
    EXPECT_TRUE(StatusBarOverlay::view()->window()) << "a show during the fade-out wins";
    StatusBarOverlay::dismiss();
    finishTransitions();
    EXPECT_FALSE(StatusBarOverlay::view()->window());
    EXPECT_EQ(StatusBarOverlay::shownStatuses(), (std::vector<std::string> { "Submitting your feedback...", "Reconnecting" }))
        << "every text shown is kept, gone or not";
    // The overlay and its record of texts are global, so they are reset here rather than carried
    // into later tests.
    StatusBarOverlay::resetForTesting();
    EXPECT_TRUE(StatusBarOverlay::shownStatuses().empty());
}

TEST_F(InterfaceTest, TheRatingIsObservableAndClamped)
{
    auto stars = std::make_shared<StarRatingView>();
    stars->setFrame(Rect::make(0, 100, 200, 40));
    screen->view()->addSubview(stars);
    std::vector<double> seen;
    auto token = stars->addObserver("rating", [&](auto& change) { seen.push_back(change.newValue.template get<double>()); });
    ASSERT_TRUE(stars->rateAsUser(4.5));
    // Setting the same rating again sends no change, and 9 is clamped to 5, so the observer sees
    // only 4.5 and 5.
    stars->setRating(4.5);
    stars->setRating(9);
    EXPECT_EQ(seen, (std::vector<double> { 4.5, 5 }));
    stars->removeObserver(token);
    stars->setHidden(true);
    // With the observer gone, the hidden view refuses a user's rating.
    EXPECT_FALSE(stars->rateAsUser(1));
}

class ExpiryDelegate : public MonthYearPickerDelegate {
public:
    void monthPickerDidChangeDate(MonthYearPicker& picker) override { dates.push_back(std::to_string(picker.month()) + "/" + std::to_string(picker.year())); }
    std::vector<std::string> dates;
};

TEST_F(InterfaceTest, TheMonthPickerStartsTodayAndKeepsAboveItsMinimumYear)
{
    auto picker = std::make_shared<MonthYearPicker>();
    EXPECT_EQ(picker->month(), 1);
    EXPECT_EQ(picker->year(), 2026) << "the test clock's day";
    // Raising the minimum above the current year moves the year up to it.
    picker->setMinimumYear(2027);
    EXPECT_EQ(picker->year(), 2027);
    // Column 1 lists years starting at the minimum. Column 0 lists months from row 0 for January,
    // so row 2 is March.
    EXPECT_EQ(picker->textForRow(0, 1), "2027");
    EXPECT_EQ(picker->textForRow(2, 0), "March");

    screen->view()->addSubview(picker);
    auto delegate = std::make_shared<ExpiryDelegate>();
    picker->setMonthPickerDelegate(delegate);
    ASSERT_TRUE(picker->pickMonthYear(3, 2031));
    // Picking sets the month and the year one after the other, each reporting to the delegate, so
    // 3/2027 comes before 3/2031.
    EXPECT_EQ(delegate->dates, (std::vector<std::string> { "3/2027", "3/2031" }));
    EXPECT_FALSE(picker->pickMonthYear(3, 2026)) << "below the minimum year";
    EXPECT_EQ(picker->snapshotText(), "month picker [March 2031]");
}

TEST_F(InterfaceTest, ARemoteImageLoadsOnceAndIsSharedThroughTheCache)
{
    int loads = 0;
    platform::net::ImageCache::Completion pending;
    // The loader only stores the completion and counts its calls, so loads shows how often the
    // cache went out for a URL.
    platform::net::ImageCache::shared().setLoader([&](const std::string&, auto done) {
        ++loads;
        pending = std::move(done);
    });
    auto placeholder = std::make_shared<Image>("Doctor.jpg", std::nullopt, "jpeg", Size {});
    auto view = std::make_shared<RemoteImageView>();
    std::vector<bool> outcomes;
    view->onLoad = [&](auto image, auto error) { outcomes.push_back(image && !error); };
    view->setImageWithURL("https://example.test/dr.png", placeholder);
    EXPECT_EQ(view->image(), placeholder);
    EXPECT_TRUE(view->isLoading());

    // Completing on another thread leaves the result queued for the main queue, so the view keeps
    // its placeholder until settle runs.
    std::thread([&] { std::move(pending)(std::string("\x89PNG\r\n\x1a\n", 8) + std::string(16, '\0'), std::nullopt); }).join();
    EXPECT_EQ(view->image(), placeholder) << "the image arrives on the main queue";
    settle();
    ASSERT_TRUE(view->image());
    EXPECT_EQ(view->image()->format(), "png");
    EXPECT_EQ(outcomes, std::vector<bool> { true });

    auto other = std::make_shared<RemoteImageView>();
    other->setImageWithURL("https://example.test/dr.png", placeholder);
    // A second view with the same URL gets the very same image object from the cache, and the
    // loader is not called again.
    EXPECT_EQ(other->image(), view->image());
    EXPECT_EQ(loads, 1);
}

TEST_F(InterfaceTest, AStaleOrFailedLoadKeepsWhatTheViewShows)
{
    std::vector<platform::net::ImageCache::Completion> pending;
    platform::net::ImageCache::shared().setLoader([&](const std::string&, auto done) { pending.push_back(std::move(done)); });
    auto view = std::make_shared<RemoteImageView>();
    view->setImageWithURL("https://example.test/a.png");
    view->setImageWithURL("https://example.test/b.png");
    // The first reply arrives after the view has moved on to b, so it is dropped and the view
    // keeps loading.
    std::move(pending[0])(std::string("GIF89a\x01\0\x01\0", 10), std::nullopt);
    settle();
    EXPECT_EQ(view->image(), nullptr) << "the first URL is no longer wanted";
    EXPECT_TRUE(view->isLoading());
    // A reply that does not decode as an image leaves the view empty and ends loading without an
    // image.
    std::move(pending[1])(std::string("<html>not found</html>"), std::nullopt);
    settle();
    EXPECT_EQ(view->image(), nullptr);
    EXPECT_FALSE(view->isLoading());
    // The count of 1 shows the dropped first image was still kept, while the undecodable reply was
    // not cached.
    EXPECT_EQ(platform::net::ImageCache::shared().count(), 1u) << "the first image is cached all the same";
}

}
