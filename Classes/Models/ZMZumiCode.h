#pragma once

#include "Classes/Models/ZMModel.h"

// The smallest model: one text, `code`, under the JSON key "code".
class ZMZumiCode : public ZMModel {
    ZM_MODEL(ZMZumiCode)

public:
    std::optional<std::string> code() const { return stringForKey("code"); }
    void setCode(std::optional<std::string> code) { setStringForKey("code", std::move(code)); }

    ZMStringList copies() const override;
};
