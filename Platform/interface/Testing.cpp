/*
 * Resets the status strip first and then the shared image table of the interface components.
 */
#include "Platform/interface/Testing.h"

#include "Platform/interface/RemoteImageView.h"
#include "Platform/interface/StatusBarOverlay.h"

namespace platform::interface {

void resetForTesting()
{
    StatusBarOverlay::resetForTesting();
    RemoteImageView::resetForTesting();
}

}
