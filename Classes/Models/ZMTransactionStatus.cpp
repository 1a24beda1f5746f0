/*
 * Declares "muted" as a number property and maps it under its snake_case key.
 */
#include "Classes/Models/ZMTransactionStatus.h"

ZM_MODEL_CLASS(ZMTransactionStatus, ZMModel,
    .properties = {
        { "muted", ZMValueKind::Number },
    })

ZMStringList ZMTransactionStatus::copies() const
{
    return { "muted" };
}
