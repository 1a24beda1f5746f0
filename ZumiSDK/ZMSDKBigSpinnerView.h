#pragma once

#include "Platform/ui/Label.h"

// A label that turns without end: at its first layout pass it adds a cumulative rotation of
// 2/π radians every 0.3 s, repeated as often as a single-precision number can count.
class ZMSDKBigSpinnerView : public platform::ui::Label {
    ZUMI_UI_OBJECT(ZMSDKBigSpinnerView, platform::ui::Label)
public:
    static constexpr const char* rotationAnimationKey = "rotationAnimation";

    void layoutSubviews() override;

private:
    bool m_rotationAdded { false };
};
