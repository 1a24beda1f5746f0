#pragma once

#include "Classes/UX/Views/ZMValidatingControl.h"
#include "Classes/UX/Views/ZMViewHelpers.h"
#include "Platform/ui/Button.h"

#include <memory>
#include <optional>
#include <string>

// The kit's check box: a button whose selected state is the box's checked state. Bound to one
// boolean property of a model, a tap writes the property and a binding shows it; it can watch
// the property and show changes made elsewhere (a permission granted in a system prompt).
class ZMCheckbox : public platform::ui::Button
    , public ZMValidatingControl
    , public ZMStyleable {
    ZUMI_UI_OBJECT(ZMCheckbox, platform::ui::Button)
public:
    static void registerClass(platform::ui::ClassBuilder<ZMCheckbox>&);
    // A box made in code, set up as the storyboard sets one up.
    static std::shared_ptr<ZMCheckbox> create(platform::ui::Rect frame = {});
    ~ZMCheckbox() override;

    // Registers toggle: as the first touch-up-inside action, sets the border and applies the
    // white-label style.
    void initFromStoryboard() override;

    bool isChecked() const { return isSelected(); }

    // ZMValidatingControl.
    void validate() override { }
    std::shared_ptr<ZMModelValidatable> target() const override { return m_target.lock(); }
    // Binds the box and shows the bound value; then announces a touch up inside to the box's
    // other subscribers (the box's own toggle: does not react to it).
    void setTarget(const std::shared_ptr<ZMModelValidatable>& target) override;
    const std::string& targetProperty() const override { return m_targetProperty; }
    void setTargetProperty(std::string property) override { m_targetProperty = std::move(property); }
    bool isValid() const override;
    std::optional<std::string> longValidationMessage() const override;
    std::optional<std::string> shortValidationMessage() const override;

    bool disallowsUnchecking() const { return m_disallowsUnchecking; }
    void setDisallowsUnchecking(bool disallows) { m_disallowsUnchecking = disallows; }
    bool watchPropertyChanges() const { return m_watchPropertyChanges; }
    void setWatchPropertyChanges(bool watch) { m_watchPropertyChanges = watch; }
    bool isObserving() const { return m_observation.isActive(); }

    // The reaction to the user's tap.
    void toggle(const std::shared_ptr<platform::ui::Object>& sender);
    // Watching the bound property (only with watchPropertyChanges); a change made anywhere
    // re-binds the box on the main queue.
    void startObserving();
    void stopObserving();

    // The button's styling, then "textColor" as the title colour of the checked state.
    void styleWithDictionary(const platform::foundation::Json& style) override;

    std::optional<std::string> snapshotText() const override;

private:
    void propertyChanged(const ZMModelValidatable* object, const std::string& key);

    std::weak_ptr<ZMModelValidatable> m_target;
    std::string m_targetProperty;
    bool m_disallowsUnchecking { false };
    bool m_watchPropertyChanges { false };
    bool m_announcingBinding { false };
    platform::foundation::Observation m_observation;
};
