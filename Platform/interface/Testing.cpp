#include "Platform/interface/Testing.h"

#include "Platform/interface/RemoteImageView.h"
#include "Platform/interface/StatusBarOverlay.h"
#include "Platform/net/ImageCache.h"
#include "Platform/ui/Testing.h"

namespace platform::interface {

void resetForTesting()
{
    StatusBarOverlay::resetForTesting();
    ui::resetForTesting();
    RemoteImageView::resetForTesting();
    net::ImageCache::shared().resetForTesting();
}

}
