/*
 * Maps a doctor from a back-end dictionary: ZMModel handles the plain fields, then the photo URL
 * is taken from a nested object and preloaded into the shared image cache.
 */
#include "Classes/Models/ZMDoctor.h"

#include "Platform/net/ImageCache.h"
#include "Platform/net/URL.h"

ZM_MODEL_CLASS(ZMDoctor, ZMModel,
    .properties = {
        { "name", ZMValueKind::String },
        { "address", ZMValueKind::String },
        { "city", ZMValueKind::String },
        { "hospital", ZMValueKind::String },
        { "profilePhotoUrl", ZMValueKind::String },
        { "state", ZMValueKind::String },
        { "zipcode", ZMValueKind::String },
    })

ZMStringList ZMDoctor::copies() const
{
    // profilePhotoUrl is left out, so the generic mapping neither reads it nor writes it into
    // dictionary(); setDictionary handles it by hand.
    return { "name", "address", "city", "hospital", "state", "zipcode" };
}

void ZMDoctor::setDictionary(const Json& dictionary)
{
    ZMModel::setDictionary(dictionary);
    // Input that is not an object, or has no "profile_photo" key, leaves the photo as it was.
    if (!dictionary.is_object() || !dictionary.contains("profile_photo"))
        return;
    const Json* url = platform::foundation::objectForKeyNotNull(dictionary["profile_photo"], "url");
    // A missing or null url stores null, which clears the field.
    setValueForKey("profilePhotoUrl", url ? *url : Json());
    auto photo = profilePhotoUrl();
    // A text that is not a URL loads nothing; the field keeps the text.
    if (photo && platform::net::URL::withString(*photo))
        platform::net::ImageCache::shared().prefetch(*photo);
}
