#pragma once

#include "Classes/Models/ZMModel.h"

// The doctor of a call, as the back end and the doctor's side describe it. The photo comes from
// the nested "profile_photo" object and is preloaded into the shared image cache
// (platform::net::ImageCache), where the feedback screen's remote image view finds it.
class ZMDoctor : public ZMModel {
    ZM_MODEL(ZMDoctor)

public:
    std::optional<std::string> name() const { return stringForKey("name"); }
    void setName(std::optional<std::string> value) { setStringForKey("name", std::move(value)); }
    std::optional<std::string> address() const { return stringForKey("address"); }
    void setAddress(std::optional<std::string> value) { setStringForKey("address", std::move(value)); }
    std::optional<std::string> city() const { return stringForKey("city"); }
    void setCity(std::optional<std::string> value) { setStringForKey("city", std::move(value)); }
    std::optional<std::string> hospital() const { return stringForKey("hospital"); }
    void setHospital(std::optional<std::string> value) { setStringForKey("hospital", std::move(value)); }
    std::optional<std::string> profilePhotoUrl() const { return stringForKey("profilePhotoUrl"); }
    void setProfilePhotoUrl(std::optional<std::string> value) { setStringForKey("profilePhotoUrl", std::move(value)); }
    std::optional<std::string> state() const { return stringForKey("state"); }
    void setState(std::optional<std::string> value) { setStringForKey("state", std::move(value)); }
    std::optional<std::string> zipcode() const { return stringForKey("zipcode"); }
    void setZipcode(std::optional<std::string> value) { setStringForKey("zipcode", std::move(value)); }

    // name, address, city, hospital, state, zipcode.
    ZMStringList copies() const override;
    // The mapped fields, then the photo: a "profile_photo" key sets profilePhotoUrl to its "url"
    // (a missing or null one clears it) and preloads a photo that is set; without the key the photo
    // stays as it was.
    void setDictionary(const Json& dictionary) override;
};
