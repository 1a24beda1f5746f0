/*
 * Declares Label, a non-interactive View that holds text, an optional text colour, a font, an
 * alignment and a line count, and the decoder for storyboard alignment names.
 */
#pragma once

#include "Platform/graphics/Font.h"
#include "Platform/ui/View.h"

namespace platform::ui {

// Matched by the storyboard names "left", "center", "right", "justified" and "natural" in
// decodeTextAlignment.
enum class TextAlignment {
    Left,
    Center,
    Right,
    Justified,
    Natural,
};

// A text on the screen. Labels take no touches unless told to.
class Label : public View {
    ZUMI_UI_OBJECT(Label, View)
public:
    Label();
    explicit Label(Rect frame);

    const std::string& text() const { return m_text; }
    // Virtual, so subclasses can react to text changes; the base only stores the text.
    virtual void setText(std::string text) { m_text = std::move(text); }
    std::optional<graphics::Color> textColor() const { return m_textColor; }
    void setTextColor(std::optional<graphics::Color> color) { m_textColor = color; }
    const graphics::Font& font() const { return m_font; }
    void setFont(graphics::Font font) { m_font = std::move(font); }
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment alignment) { m_alignment = alignment; }
    long numberOfLines() const { return m_lines; }
    void setNumberOfLines(long lines) { m_lines = lines; }

    std::optional<std::string> snapshotText() const override;
    void decodeStoryboardProperties(StoryboardDecoder&) override;

private:
    std::string m_text;
    // Starts black; the colour is optional, so it can be set to none.
    std::optional<graphics::Color> m_textColor = graphics::Color::black();
    // Defaults to the 17-point system font.
    graphics::Font m_font = graphics::Font::systemFont(17);
    TextAlignment m_alignment { TextAlignment::Natural };
    // Defaults to one line; storyboards may set 0 or more.
    long m_lines { 1 };
};

// The names of text alignments in storyboards.
std::optional<TextAlignment> decodeTextAlignment(StoryboardDecoder&, const std::string& key);

}
