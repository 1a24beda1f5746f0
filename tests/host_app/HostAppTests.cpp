/*
 * Tests the example host's own pieces outside a full run: how the command line becomes HostOptions
 * or a help or invalid outcome, how RunFolder and PrivateLog make per-run folders and logs, how
 * ScriptedUser waits on a sped-up clock, and what ScreenText prints of the key window. The
 * argument tests only call parseHostArguments with a fixed set of defaults and compare the
 * resulting options or problem text. The folder and log tests each get a fresh temporary parent
 * that is removed afterwards. The pause test rebinds and resets the process-wide main queue and
 * puts a real clock back at its end, so later tests are not left on the fast clock. The
 * screen-text tests build a window with a "Home" screen, add views, present screens, then compare
 * the printed heading and lines.
 */
#include "KitTest.h"
#include "Options.h"
#include "RunFolder.h"
#include "ScreenText.h"
#include "ScriptedUser.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/dispatch/ScaledClock.h"
#include "Platform/ui/Alert.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Driver.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/TextField.h"
#include "Platform/ui/ViewController.h"
#include "Platform/ui/Window.h"

#include <fstream>
#include <sstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace platform::ui;

namespace {

// Only serviceSim is set, to a path no option would give, so a test can tell the default from a
// value given with --service-sim; every other default is whatever HostOptions holds, e.g.
// parse({}) reports road "call" and speed 12.
HostArguments parse(std::vector<std::string> arguments)
{
    HostOptions defaults;
    defaults.serviceSim = "/built/service-sim";
    return parseHostArguments(arguments, defaults);
}

TEST(HostArguments, NoArgumentsWalkTheCallRoadAtTwelveTimesRealTime)
{
    auto result = parse({});
    ASSERT_EQ(result.outcome, HostArguments::Outcome::Run);
    EXPECT_EQ(result.options.road, "call");
    EXPECT_EQ(result.options.speed, 12);
    EXPECT_EQ(result.options.serviceSim, "/built/service-sim");
    EXPECT_FALSE(result.options.verbose);
    EXPECT_FALSE(result.options.keepRunFolder);
}

TEST(HostArguments, ValidArgumentsAreTaken)
{
    auto result = parse({ "--road", "appointment", "--speed", "100", "--service-sim", "/elsewhere/sim", "--verbose", "--keep" });
    ASSERT_EQ(result.outcome, HostArguments::Outcome::Run) << result.problem;
    EXPECT_EQ(result.options.road, "appointment");
    EXPECT_EQ(result.options.speed, 100);
    EXPECT_EQ(result.options.serviceSim, "/elsewhere/sim");
    EXPECT_TRUE(result.options.verbose);
    EXPECT_TRUE(result.options.keepRunFolder);

    // Each accepted road name must come back unchanged when it stands alone after --road.
    for (auto road : { "call", "no-answer", "appointment" })
        EXPECT_EQ(parse({ "--road", road }).options.road, road);
    // Plain decimals are accepted as written: a leading zero still counts ("012" gives 12), and a
    // trailing zero fraction at the upper bound is in range ("100.0" gives 100), while "100.5" and
    // "5." are refused below.
    for (auto [text, speed] : std::vector<std::pair<std::string, double>> { { "1", 1 }, { "2.5", 2.5 }, { "1.5", 1.5 }, { "100", 100 }, { "100.0", 100 }, { "012", 12 } })
        EXPECT_EQ(parse({ "--speed", text }).options.speed, speed) << text;
}

TEST(HostArguments, HelpWinsWhereverItStands)
{
    // Help wins over a valid option before it and over an unknown word after it; only the first
    // word of each case is printed on failure, so two cases show as "--help".
    for (auto arguments : std::vector<std::vector<std::string>> { { "--help" }, { "-h" }, { "--road", "call", "--help" }, { "--help", "--nonsense" } })
        EXPECT_EQ(parse(arguments).outcome, HostArguments::Outcome::Help) << arguments.front();
}

TEST(HostArguments, InvalidArgumentsAreNamed)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string problem;
    };
    // A flag right after --speed is not taken as its value, so "--speed --road call" reports the
    // missing value. An empty --service-sim counts as missing, while an empty --speed is reported
    // as a bad number.
    const Case cases[] = {
        { { "--speed" }, "--speed needs a value" },
        { { "--road" }, "--road needs a value" },
        { { "--service-sim" }, "--service-sim needs a value" },
        { { "--speed", "--road", "call" }, "--speed needs a value" },
        { { "--speed", "0.5" }, "--speed takes a number from 1 to 100, not \"0.5\"" },
        { { "--speed", "101" }, "--speed takes a number from 1 to 100, not \"101\"" },
        { { "--speed", "0" }, "--speed takes a number from 1 to 100, not \"0\"" },
        { { "--speed", "fast" }, "--speed takes a number from 1 to 100, not \"fast\"" },
        { { "--speed", "12x" }, "--speed takes a number from 1 to 100, not \"12x\"" },
        { { "--speed", "" }, "--speed takes a number from 1 to 100, not \"\"" },
        { { "--speed", "nan" }, "--speed takes a number from 1 to 100, not \"nan\"" },
        // Only a number as a person writes it: no exponent, hexadecimal, sign, space or comma.
        { { "--speed", "1e1" }, "--speed takes a number from 1 to 100, not \"1e1\"" },
        { { "--speed", "0x10" }, "--speed takes a number from 1 to 100, not \"0x10\"" },
        { { "--speed", "+5" }, "--speed takes a number from 1 to 100, not \"+5\"" },
        { { "--speed", " 5" }, "--speed takes a number from 1 to 100, not \" 5\"" },
        { { "--speed", "5 " }, "--speed takes a number from 1 to 100, not \"5 \"" },
        { { "--speed", "5." }, "--speed takes a number from 1 to 100, not \"5.\"" },
        { { "--speed", "1,5" }, "--speed takes a number from 1 to 100, not \"1,5\"" },
        { { "--speed", "inf" }, "--speed takes a number from 1 to 100, not \"inf\"" },
        { { "--speed", "100.5" }, "--speed takes a number from 1 to 100, not \"100.5\"" },
        { { "--road", "walk" }, "there is no road \"walk\" (call, no-answer or appointment)" },
        { { "--service-sim", "" }, "--service-sim needs a value" },
        { { "--fast" }, "unknown argument \"--fast\"" },
        { { "call" }, "unknown argument \"call\"" },
    };
    for (auto& c : cases) {
        auto result = parse(c.arguments);
        // The expected problem text names the failing case, since the arguments themselves are not
        // printed.
        EXPECT_EQ(result.outcome, HostArguments::Outcome::Invalid) << c.problem;
        EXPECT_EQ(result.problem, c.problem);
    }
}

TEST(HostArguments, UsageListsEveryOptionWithItsRange)
{
    // Only presence is checked: each phrase must appear somewhere in the usage text, in any order
    // or layout.
    auto usage = hostUsage();
    for (auto words : { "--road", "call", "no-answer", "appointment", "--speed N", "1 to 100", "--service-sim PATH", "--verbose", "--keep", "--help" })
        EXPECT_NE(usage.find(words), std::string::npos) << words;
}

// lstat reads the link itself rather than its target; the mask keeps the permission bits together
// with setuid, setgid and sticky. A failed lstat is recorded as a test failure, and the zeroed
// status then yields 0.
mode_t modeOf(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

class HostRunFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so the pattern string then holds the created
        // folder's path; TearDown removes it along with anything left inside.
        std::string pattern = (fs::temp_directory_path() / "host-run-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        parent = pattern;
    }
    void TearDown() override { fs::remove_all(parent); }

    fs::path parent;
};

TEST_F(HostRunFolder, EachRunGetsANewPrivateFolderThatGoesAtTheEnd)
{
    fs::path first, second;
    {
        // Two folders under one parent must coexist; the file written into the first shows that
        // removal at scope end also takes the folder's contents.
        RunFolder a(parent), b(parent);
        first = a.path();
        second = b.path();
        EXPECT_NE(first, second);
        EXPECT_EQ(first.parent_path(), parent);
        EXPECT_EQ(modeOf(first), 0700u);
        std::ofstream(first / "kit.log") << "entry\n";
    }
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));

    fs::path kept;
    {
        // After keep(), the folder outlives its RunFolder; TearDown's remove_all takes it away
        // later.
        RunFolder folder(parent);
        folder.keep();
        kept = folder.path();
    }
    EXPECT_TRUE(fs::is_directory(kept));
}

TEST_F(HostRunFolder, AMissingParentIsAnErrorNotAFolderElsewhere)
{
    // The parent is not created on demand: construction must throw.
    EXPECT_THROW(RunFolder(parent / "missing"), std::runtime_error);
}

TEST_F(HostRunFolder, TheLogIsNewAndPrivate)
{
    auto path = parent / "kit.log";
    {
        // Each write ends with a newline, so two writes give two lines; the file must be created
        // with mode 0600.
        PrivateLog log(path);
        log.write("first entry");
        log.write("second entry");
    }
    EXPECT_EQ(modeOf(path), 0600u);
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "first entry\nsecond entry\n");

    // An existing file is not taken over.
    EXPECT_THROW(PrivateLog { path }, std::runtime_error);
}

TEST_F(HostRunFolder, ALinkPlantedWhereTheLogGoesIsRefusedAndItsTargetUntouched)
{
    // Two links are refused: one to an existing file, whose content must stay as it is, and one
    // dangling, through which no file may be created.
    auto target = parent / "victim";
    std::ofstream(target) << "precious";
    auto path = parent / "kit.log";
    fs::create_symlink(target, path);
    auto dangling = parent / "dangling.log";
    fs::create_symlink(parent / "created-through-link", dangling);

    EXPECT_THROW(PrivateLog { path }, std::runtime_error);
    EXPECT_THROW(PrivateLog { dangling }, std::runtime_error);

    std::ifstream in(target);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "precious");
    EXPECT_FALSE(fs::exists(parent / "created-through-link"));
}

TEST(HostScriptedUser, APauseOnTheFastClockEndsWhenItsTimeHasPassed)
{
    // Half a minute on a clock a hundred times faster: 0.3 s, after which a timer ends the wait
    // (nothing else happens to wake it).
    auto& queue = platform::dispatch::mainQueue();
    // The main queue is shared by the whole process, so it is bound to this thread and emptied
    // before its clock is swapped.
    queue.bindToCurrentThread();
    queue.reset();
    auto clock = std::make_shared<platform::dispatch::ScaledClock>(100);
    queue.setClock(clock);
    std::ostringstream out;
    // The ScriptedUser gets the same clock as the queue and the same factor, so its pause is
    // measured in the clock's time.
    ScriptedUser user(out, clock, 100);
    auto start = clock->now();
    EXPECT_NO_THROW(user.pause(std::chrono::seconds(30)));
    // The lower bound shows the pause did not end early: at least the full 30 s passed on the
    // scaled clock.
    EXPECT_GE(clock->now() - start, std::chrono::seconds(30));
    // The wait gives up after 5 s of real time (500 s on this clock), when its condition would
    // hold too: the pause must have ended well before, by its timer.
    EXPECT_LT(clock->now() - start, std::chrono::seconds(300)) << "the pause ended only when its wait ran out";
    // Emptying the queue and restoring a real clock keeps the speed-up out of any later test in
    // this process.
    queue.reset();
    queue.setClock(std::make_shared<platform::dispatch::RealClock>());
}

// What the host prints of a screen, on windows built here.
class HostScreenText : public testsupport::KitTest {
protected:
    void SetUp() override
    {
        // The base setup runs first; the window is then shown with "Home" as its root title, which
        // the alert test expects as its heading.
        KitTest::SetUp();
        window = std::make_shared<Window>();
        home = std::make_shared<ViewController>();
        home->setTitle("Home");
        window->setRootViewController(home);
        window->makeKeyAndVisible();
        advance(std::chrono::seconds(0));
    }

    template<typename T>
    std::shared_ptr<T> add(const std::shared_ptr<ViewController>& screen, std::shared_ptr<T> view, const std::string& id = {})
    {
        // Every view gets the same frame, so position cannot decide the order; the tests expect
        // lines in the order the views were added.
        view->setFrame(Rect::make(0, 0, 100, 40));
        // An empty id leaves the view without a storyboard id; only the fields and the close
        // button are given one.
        if (!id.empty())
            view->setStoryboardId(id);
        screen->view()->addSubview(view);
        return view;
    }

    std::shared_ptr<Label> label(const std::string& text)
    {
        auto view = std::make_shared<Label>();
        view->setText(text);
        return view;
    }

    // The title is optional, so a button can be made with no title at all.
    std::shared_ptr<Button> button(std::optional<std::string> title)
    {
        auto view = std::make_shared<Button>();
        view->setTitle(std::move(title));
        return view;
    }

    std::shared_ptr<TextField> field(const std::string& placeholder, const std::string& text)
    {
        auto view = std::make_shared<TextField>();
        view->setPlaceholder(placeholder);
        view->setText(text);
        return view;
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> home;
};

TEST_F(HostScreenText, OnlyTheTopScreenShowsWithItsHeadingFieldsAndButtons)
{
    // This label sits on the screen underneath and must not show once another screen is presented
    // over it.
    add(home, label("Behind everything"));
    auto kit = std::make_shared<ViewController>();
    add(kit, label("How would you like to pay?"));
    add(kit, label("Cards are charged after the visit."));
    // With the credit-card content type, all but the last four digits are masked: 16 digits print
    // as 12 stars and "4242". The three-digit security code prints as "***", and the empty name
    // field prints as its placeholder followed by "___".
    add(kit, field("Card number", "4242424242424242"), "cardNumberField")->setTextContentType(TextContentType::CreditCardNumber);
    add(kit, field("CVC", "123"), "cvcField")->setTextContentType(TextContentType::CreditCardSecurityCode);
    add(kit, field("First name", ""), "firstNameField");
    add(kit, button("Next"));
    // An icon font's "close" glyph (U+F00D): the person sees a symbol that closes the screen.
    add(kit, button("\xEF\x80\x8D"), "closeButton");
    // The screen is presented without animation, and one second is advanced before the text is
    // read.
    home->presentViewController(kit, false);
    advance(std::chrono::seconds(1));

    auto screen = ScreenText::ofKeyWindow();
    EXPECT_EQ(screen.heading, "How would you like to pay?");
    EXPECT_EQ(screen.lines, (std::vector<std::string> {
                                "Cards are charged after the visit.",
                                "Card number: ************4242",
                                "CVC: ***",
                                "First name: ___",
                                "[Next]  [Close]",
                            }));

    // --verbose prints the driver's snapshot, which masks them too.
    auto tree = Driver::snapshot();
    // The verbose snapshot must not hold the full card number or the quoted code, yet it must hold
    // the masked number.
    EXPECT_EQ(tree.find("4242424242424242"), std::string::npos) << tree;
    EXPECT_EQ(tree.find("\"123\""), std::string::npos) << tree;
    EXPECT_NE(tree.find("************4242"), std::string::npos) << tree;
}

TEST_F(HostScreenText, AnAlertComesFirstWithItsButtonsAndTheTitleNamesTheScreen)
{
    add(home, label("Welcome back"));
    // The alert's line comes before the screen's own lines and holds its title, its message and
    // its button, while the heading is still the screen's title, "Home".
    auto alert = std::make_shared<Alert>("Messages", "Thank you for your call.", "OK");
    alert->show();
    advance(std::chrono::seconds(1));

    auto screen = ScreenText::ofKeyWindow();
    EXPECT_EQ(screen.heading, "Home");
    EXPECT_EQ(screen.lines, (std::vector<std::string> { "alert \"Messages\": Thank you for your call.  [OK]", "Welcome back" }));
}

}
