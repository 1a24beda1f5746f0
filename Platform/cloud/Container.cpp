/*
 * Answers the request for the user's record id on the cloud queue, using the simulated device's
 * cloud record name. The default container is a single function-local static shared by all
 * callers.
 */
#include "Platform/cloud/Container.h"

#include "Platform/device/Device.h"
#include "Platform/dispatch/Queue.h"

namespace platform::cloud {

Container& Container::defaultContainer()
{
    static Container container;
    return container;
}

void Container::fetchUserRecordID(RecordIDCompletion completion)
{
    dispatch::Queue::cloud().async([completion = std::move(completion)]() mutable {
        // The device is read when the task runs, not when the request is made, so a configuration
        // change made in between is seen.
        auto recordName = device::current().cloudRecordName;
        if (recordName) {
            std::move(completion)(RecordID { *recordName }, std::nullopt);
            return;
        }
        foundation::Error error { CloudErrorDomain, CloudErrorNotAuthenticated, foundation::Json::object() };
        error.userInfo[foundation::LocalizedDescriptionKey] = "No iCloud account is configured";
        std::move(completion)(std::nullopt, std::move(error));
    });
}

}
