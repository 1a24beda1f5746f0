#include "Classes/Models/ZMDoctor.h"

#include "Platform/interface/RemoteImageView.h"
#include "Platform/net/URL.h"

const ZMModelClass& ZMDoctor::staticClass()
{
    static const ZMModelClass modelClass {
        .name = "ZMDoctor",
        .superclass = &ZMModel::staticClass(),
        .make = [] { return std::make_shared<ZMDoctor>(); },
        .properties = {
            { "name", ZMValueKind::String },
            { "address", ZMValueKind::String },
            { "city", ZMValueKind::String },
            { "hospital", ZMValueKind::String },
            { "profilePhotoUrl", ZMValueKind::String },
            { "state", ZMValueKind::String },
            { "zipcode", ZMValueKind::String },
        },
    };
    return modelClass;
}

ZMStringList ZMDoctor::copies() const
{
    return { "name", "address", "city", "hospital", "state", "zipcode" };
}

void ZMDoctor::setDictionary(const Json& dictionary)
{
    ZMModel::setDictionary(dictionary);
    if (!dictionary.is_object() || !dictionary.contains("profile_photo"))
        return;
    const Json* url = platform::foundation::objectForKeyNotNull(dictionary["profile_photo"], "url");
    setValueForKey("profilePhotoUrl", url ? *url : Json());
    auto photo = profilePhotoUrl();
    // A text that is not a URL loads nothing; the field keeps the text.
    if (photo && platform::net::URL::withString(*photo))
        platform::interface::RemoteImageView::prefetchImageWithURL(*photo);
}
