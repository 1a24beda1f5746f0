#include "Classes/Models/ZMZumiCode.h"

const ZMModelClass& ZMZumiCode::staticClass()
{
    static const ZMModelClass modelClass {
        .name = "ZMZumiCode",
        .superclass = &ZMModel::staticClass(),
        .make = [] { return std::make_shared<ZMZumiCode>(); },
        .properties = {
            { "code", ZMValueKind::String },
        },
    };
    return modelClass;
}

ZMStringList ZMZumiCode::copies() const
{
    return { "code" };
}
