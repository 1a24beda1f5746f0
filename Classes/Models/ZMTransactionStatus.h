#pragma once

#include "Classes/Models/ZMModel.h"

// What the patient's side reports during the visit: whether the patient is muted. Its dictionary
// is the payload of "client-status_update": {"muted": true or false}, or {} until first set.
class ZMTransactionStatus : public ZMModel {
    ZM_MODEL(ZMTransactionStatus)

public:
    std::optional<bool> muted() const { return boolForKey("muted"); }
    void setMuted(std::optional<bool> muted) { setBoolForKey("muted", muted); }

    ZMStringList copies() const override;
};
