/*
 * Registers the model's one string property and returns it from copies().
 */
#include "Classes/Models/ZMZumiCode.h"

ZM_MODEL_CLASS(ZMZumiCode, ZMModel,
    .properties = {
        { "code", ZMValueKind::String },
    })

ZMStringList ZMZumiCode::copies() const
{
    return { "code" };
}
