#include "Platform/cloud/Container.h"

#include "Platform/device/Device.h"
#include "Platform/dispatch/Queue.h"

namespace platform::cloud {

Container& Container::defaultContainer()
{
    static Container container;
    return container;
}

void Container::fetchUserRecordID(std::function<void(std::optional<RecordID>, foundation::OptionalError)> completion)
{
    dispatch::Queue::cloud().async([completion = std::move(completion)] {
        auto recordName = device::current().cloudRecordName;
        if (recordName) {
            completion(RecordID { *recordName }, std::nullopt);
            return;
        }
        foundation::Error error { CloudErrorDomain, CloudErrorNotAuthenticated, foundation::Json::object() };
        error.userInfo[foundation::LocalizedDescriptionKey] = "No iCloud account is configured";
        completion(std::nullopt, error);
    });
}

}
