#include "KitTest.h"

#include "Platform/device/Device.h"
#include "Platform/foundation/Dates.h"
#include "Platform/foundation/Files.h"
#include "Platform/foundation/UserDefaults.h"
#include "Platform/security/FileKeychainStore.h"
#include "Platform/security/Keychain.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace testsupport {

using namespace platform;

LogCapture::LogCapture()
{
    m_previous = foundation::setLogSink([entries = m_entries](std::string_view entry) {
        std::lock_guard lock(entries->mutex);
        entries->lines.emplace_back(entry);
    });
}

LogCapture::~LogCapture()
{
    foundation::setLogSink(std::move(m_previous));
}

std::vector<std::string> LogCapture::entries() const
{
    std::lock_guard lock(m_entries->mutex);
    return m_entries->lines;
}

bool LogCapture::contains(std::string_view fragment) const
{
    std::lock_guard lock(m_entries->mutex);
    return std::any_of(m_entries->lines.begin(), m_entries->lines.end(), [&](auto& e) { return e.find(fragment) != std::string::npos; });
}

void LogCapture::clear()
{
    std::lock_guard lock(m_entries->mutex);
    m_entries->lines.clear();
}

namespace {
std::vector<std::function<void()>>& resetHooks()
{
    static std::vector<std::function<void()>> hooks;
    return hooks;
}
}

void addResetHook(std::function<void()> hook)
{
    resetHooks().push_back(std::move(hook));
}

void runResetHooks()
{
    for (auto& hook : resetHooks())
        hook();
}

void KitTest::SetUp()
{
    auto& queue = dispatch::mainQueue();
    queue.bindToCurrentThread();
    queue.reset();
    m_clock = std::make_shared<dispatch::ManualClock>();
    queue.setClock(m_clock);

    auto pattern = std::filesystem::temp_directory_path() / "zumi-test-XXXXXX";
    std::string buffer = pattern.string();
    if (!::mkdtemp(buffer.data()))
        FAIL() << "could not make a temporary folder";
    m_dataDirectory = buffer;
    foundation::setDataDirectory(m_dataDirectory);
    foundation::UserDefaults::resetStandardForTesting();
    // Tests never touch the desktop's keyring: the keychain's items go to the test's data folder.
    security::Keychain::resetForTesting(std::make_shared<security::FileKeychainStore>());
    foundation::setDefaultTimeZone("America/New_York");
    m_log = std::make_unique<LogCapture>();
}

void KitTest::TearDown()
{
    runResetHooks();
    platform::device::resetForTesting();
    auto& queue = dispatch::mainQueue();
    queue.reset();
    queue.setClock(std::make_shared<dispatch::RealClock>());
    m_log.reset();
    foundation::UserDefaults::resetStandardForTesting();
    foundation::setDataDirectory(std::nullopt);
    std::error_code ignored;
    std::filesystem::remove_all(m_dataDirectory, ignored);
}

bool KitTest::runUntil(const std::function<bool()>& condition, dispatch::Duration limit)
{
    bool held = dispatch::mainQueue().runUntil(condition, limit);
    EXPECT_TRUE(held) << "condition did not hold in time";
    return held;
}

}
