#pragma once

#include "Platform/foundation/Json.h"

#include <filesystem>
#include <string>

// The host's bundle for one run. The bundle assembled at build time ships the kit's resource
// bundle with its sample settings file; a run lays out a bundle of its own in its data folder
// (every file linked to the built one) whose settings file names the back end this run talks
// to, as a host writes the settings file for its own environment.
class RunBundle {
public:
    // Reads the built bundle's settings file; throws std::runtime_error when it is missing or is
    // not a property-list dictionary with a "production" environment.
    explicit RunBundle(std::filesystem::path built);

    // The "production" environment of the shipped settings file.
    const platform::foundation::Json& production() const;
    // The settings' top level ("App Settings").
    const platform::foundation::Json& appSettings() const;
    // A text of the production environment (or of the top level), or empty.
    std::string productionValue(const std::string& key) const;
    std::string appSetting(const std::string& key) const;

    // Lays the bundle out in `folder` with these keys of the production environment replaced
    // ("realtimeUrl", "videoUrl"); returns the new bundle's folder. Throws std::runtime_error when
    // it cannot be written.
    std::filesystem::path layOut(const std::filesystem::path& folder, const platform::foundation::Json& production) const;

private:
    std::filesystem::path m_built;
    platform::foundation::Json m_settings;
};
