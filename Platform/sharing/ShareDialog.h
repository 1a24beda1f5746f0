#pragma once

#include "Platform/foundation/Error.h"
#include "Platform/foundation/Json.h"
#include "Platform/sharing/SharingSheet.h"

#include <memory>
#include <optional>
#include <string>

namespace platform::sharing {

// A link to post: its URL and a description.
struct ShareLinkContent {
    std::optional<std::string> contentURL;
    std::optional<std::string> contentDescription;
};

// The domain of the link-share dialog's errors, and its error for content it cannot post.
inline constexpr const char* ShareErrorDomain = "com.facebook.sdk.share";
inline constexpr long ShareInvalidArgumentError = 2;

class ShareDialog;

class SharingDelegate {
public:
    virtual ~SharingDelegate() = default;
    virtual void sharerDidCompleteWithResults(ShareDialog&, const foundation::Json& results) = 0;
    virtual void sharerDidFailWithError(ShareDialog&, const foundation::Error& error) = 0;
    virtual void sharerDidCancel(ShareDialog&) = 0;
};

// The social network's link-share dialog, presented over a screen. The dialog closes itself when
// the post is made, fails or is cancelled, and tells its delegate.
class ShareDialog : public SharingSheet {
    ZUMI_UI_OBJECT(ShareDialog, SharingSheet)
public:
    // Presents the dialog, animated. Content without a URL, or a screen that is not on screen,
    // fails at once: the delegate hears of the failure and no dialog is shown.
    static std::shared_ptr<ShareDialog> showFromViewController(const std::shared_ptr<ui::ViewController>& from, ShareLinkContent content,
        const std::shared_ptr<SharingDelegate>& delegate);

    const ShareLinkContent& shareContent() const { return m_content; }
    std::shared_ptr<SharingDelegate> delegate() const { return m_delegate.lock(); }

    // The user posts, the post fails with the error, or the user cancels.
    ui::DriverResult completeAsUser(foundation::Json results = foundation::Json::object());
    ui::DriverResult failAsUser(foundation::Error error);
    ui::DriverResult cancelAsUser();

    ShareDialog(ShareLinkContent content, const std::shared_ptr<SharingDelegate>& delegate)
        : m_content(std::move(content))
        , m_delegate(delegate)
    {
    }

protected:
    std::string heading() const override { return "Share Link"; }
    std::vector<std::string> lines() const override;
    std::vector<SheetButton> buttons() override;

private:
    void record(const char* result);

    ShareLinkContent m_content;
    std::weak_ptr<SharingDelegate> m_delegate;
};

}
