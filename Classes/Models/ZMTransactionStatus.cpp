#include "Classes/Models/ZMTransactionStatus.h"

const ZMModelClass& ZMTransactionStatus::staticClass()
{
    static const ZMModelClass modelClass {
        .name = "ZMTransactionStatus",
        .superclass = &ZMModel::staticClass(),
        .make = [] { return std::make_shared<ZMTransactionStatus>(); },
        .properties = {
            { "muted", ZMValueKind::Number },
        },
    };
    return modelClass;
}

ZMStringList ZMTransactionStatus::copies() const
{
    return { "muted" };
}
