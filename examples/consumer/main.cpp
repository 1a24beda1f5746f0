// Reads the kit's shipped settings file through the installed package and prints what a host
// would configure from it.
#include "Classes/Models/ZMAppSettings.h"
#include "Platform/foundation/Bundle.h"
#include "Platform/foundation/PropertyList.h"

#include <iostream>

int main()
{
    using platform::foundation::Bundle;
    auto resources = Bundle::withPath(ZUMI_RESOURCES_DIR);
    auto file = resources->pathForResource("ZumiSDK", "plist");
    auto dictionary = file ? platform::foundation::readPropertyListFile(*file) : std::nullopt;
    if (!dictionary) {
        std::cerr << "no readable ZumiSDK.plist in " << ZUMI_RESOURCES_DIR << "\n";
        return 1;
    }
    auto settings = ZMAppSettings::initWithBundle(resources, resources, dictionary);
    auto baseUrl = settings->baseUrl();
    auto realtimeUrl = settings->realtimeUrl();
    if (!baseUrl || !realtimeUrl) {
        std::cerr << "the settings file has no baseUrl or realtimeUrl\n";
        return 1;
    }
    std::cout << "baseUrl " << *baseUrl << "\nrealtimeUrl " << *realtimeUrl << "\n";
    return 0;
}
