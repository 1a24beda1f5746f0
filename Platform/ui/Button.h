#pragma once

#include "Platform/ui/Control.h"

#include <map>

namespace platform::ui {

class Image;
class Label;

// A control with a title (and image) per state. A state without its own title shows the normal
// one.
class Button : public Control {
    ZUMI_UI_OBJECT(Button, Control)
public:
    Button();
    explicit Button(Rect frame);

    void setTitle(std::optional<std::string> title, unsigned state = ControlStateNormal);
    std::optional<std::string> titleForState(unsigned state) const;
    std::optional<std::string> currentTitle() const { return titleForState(state()); }
    void setTitleColor(std::optional<graphics::Color> color, unsigned state = ControlStateNormal);
    std::optional<graphics::Color> titleColorForState(unsigned state) const;
    std::optional<graphics::Color> currentTitleColor() const { return titleColorForState(state()); }
    void setImage(std::shared_ptr<Image> image, unsigned state = ControlStateNormal);
    std::shared_ptr<Image> imageForState(unsigned state) const;
    std::shared_ptr<Image> currentImage() const { return imageForState(state()); }

    // The label that shows the current title; its font is the button's title font.
    std::shared_ptr<Label> titleLabel() const { return m_titleLabel; }

    void setEnabled(bool enabled) override;
    void setSelected(bool selected) override;
    void setHighlighted(bool highlighted) override;

    std::optional<std::string> snapshotText() const override;
    void decodeStoryboardProperties(StoryboardDecoder&) override;

private:
    void refresh();

    std::map<unsigned, std::string> m_titles;
    std::map<unsigned, graphics::Color> m_titleColors;
    std::map<unsigned, std::shared_ptr<Image>> m_images;
    std::shared_ptr<Label> m_titleLabel;
};

}
