#include "ZumiSDK/ZMSDKBigSpinnerView.h"

#include <limits>

ZUMI_UI_REGISTER(ZMSDKBigSpinnerView)

void ZMSDKBigSpinnerView::layoutSubviews()
{
    Label::layoutSubviews();
    if (m_rotationAdded)
        return;
    platform::ui::LayerAnimation rotation;
    rotation.keyPath = "transform.rotation.z";
    // 2/π radians a cycle: about 2.12 radians a second, one turn in about 2.96 s.
    rotation.toValue = 0.6366197723675814;
    rotation.duration = std::chrono::milliseconds(300);
    rotation.cumulative = true;
    rotation.repeatCount = std::numeric_limits<float>::max();
    layer().addAnimation(rotation, rotationAnimationKey);
    m_rotationAdded = true;
}
