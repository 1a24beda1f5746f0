/*
 * Sets up and tears down the process-wide state a test runs under. The constructor binds the main
 * queue to the calling thread and gives it a manual clock. It makes a fresh temporary folder the
 * data directory, clears shared state, installs a file-backed keychain and fixes the time zone.
 * The destructor undoes these steps and then deletes the folder.
 */
#include "TestEnvironment.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/dispatch/SharedInstance.h"
#include "Platform/foundation/Dates.h"
#include "Platform/foundation/Files.h"
#include "Platform/security/FileKeychainStore.h"
#include "Platform/security/Keychain.h"

#include <stdexcept>
#include <unistd.h>

namespace testsupport {

using namespace platform;

namespace {
// Tests never touch the desktop's keyring: the keychain's items go to the test's data folder.
void useFileKeychain()
{
    security::Keychain::resetForTesting(std::make_shared<security::FileKeychainStore>());
}
}

TestEnvironment::TestEnvironment()
{
    auto& queue = dispatch::mainQueue();
    queue.bindToCurrentThread();
    queue.reset();
    m_clock = std::make_shared<dispatch::ManualClock>();
    queue.setClock(m_clock);

    auto pattern = std::filesystem::temp_directory_path() / "zumi-test-XXXXXX";
    std::string buffer = pattern.string();
    // mkdtemp creates the folder and overwrites the trailing XXXXXX inside buffer itself, so
    // buffer (not pattern) ends up holding the real path; a null return aborts construction.
    if (!::mkdtemp(buffer.data()))
        throw std::runtime_error("could not make a temporary folder");
    m_dataDirectory = buffer;
    foundation::setDataDirectory(m_dataDirectory);
    // Whatever ran before (a test without this environment) leaves nothing behind.
    dispatch::resetSharedState();
    useFileKeychain();
    foundation::setDefaultTimeZone("America/New_York");
    m_log = std::make_unique<LogCapture>();
}

TestEnvironment::~TestEnvironment()
{
    // This runs again at the end so that nothing this test created survives into the next one.
    dispatch::resetSharedState();
    useFileKeychain();
    auto& queue = dispatch::mainQueue();
    queue.reset();
    queue.setClock(std::make_shared<dispatch::RealClock>());
    m_log.reset();
    foundation::setDataDirectory(std::nullopt);
    std::error_code ignored;
    // The error_code overload of remove_all reports failures instead of throwing, so the
    // destructor never throws.
    std::filesystem::remove_all(m_dataDirectory, ignored);
}

}
