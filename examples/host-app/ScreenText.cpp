/*
 * Turns the key window into the words a person would read. Alert lines and a keyboard line come
 * first; then one Reader walks the front views depth-first, and describe() turns each kind of view
 * into a line, a pending button or a pending checkbox. Buttons gather on one line until a line of
 * another kind arrives, and a checkbox without a title waits for the next text to join it.
 * finish() flushes both and picks the heading. nameForPerson supplies the names that both the
 * Reader and the scripted user print, falling back to a humanized storyboard id or snapshot name.
 */
#include "ScreenText.h"

#include "Classes/UX/Views/ZMCheckbox.h"
#include "Platform/interface/StarRatingView.h"
#include "Platform/ui/ActivityIndicatorView.h"
#include "Platform/ui/Alert.h"
#include "Platform/ui/Application.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Driver.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/NavigationBar.h"
#include "Platform/ui/PickerView.h"
#include "Platform/ui/Snapshot.h"
#include "Platform/ui/TextField.h"
#include "Platform/ui/TextView.h"
#include "Platform/ui/ViewController.h"
#include "Platform/ui/Window.h"
#include "Platform/videoview/VideoView.h"

#include <algorithm>
#include <cctype>
#include <cmath>

using namespace platform::ui;

namespace {

// "closeButton" -> "Close", "recommendationsField" -> "Recommendations", "sdkCallEnd" -> "Call end".
std::string humanized(std::string id)
{
    // Trace for "sdkCallEnd": "sdk" goes, leaving "CallEnd"; no suffix matches; the first letter
    // is upper-cased and the later capital E becomes " e", giving "Call end".
    if (id.starts_with("sdk"))
        id.erase(0, 3);
    // Each suffix is checked against what the previous step left, so two can go: an id ending in
    // "ViewLabel" loses both, as Label is checked before View. The size check keeps an id that is
    // only a suffix, such as "Button", whole.
    for (const char* suffix : { "Button", "Field", "Checkbox", "Label", "View" }) {
        if (id.size() > std::char_traits<char>::length(suffix) && id.ends_with(suffix))
            id.erase(id.size() - std::char_traits<char>::length(suffix));
    }
    std::string words;
    for (char c : id) {
        // A capital after the first letter starts a new lower-case word, and the first character
        // is upper-cased whatever it is. The unsigned char casts keep std::isupper, std::tolower
        // and std::toupper away from negative char values.
        if (std::isupper(static_cast<unsigned char>(c)) && !words.empty()) {
            words += ' ';
            words += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else
            words += words.empty() ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    }
    return words;
}

// A text of the icon font only (its glyphs lie in Unicode's private use area): the person sees a
// symbol, not words.
bool isIconText(const std::string& text)
{
    // Starts false, so an empty or all-space text is not an icon text; any other byte outside the
    // private use lead bytes returns false at once.
    bool icon = false;
    for (size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (std::isspace(byte))
            continue;
        // U+E000 to U+F8FF: EE 80 80 to EF A3 BF in UTF-8.
        bool privateUse = i + 2 < text.size() && (byte == 0xEE || (byte == 0xEF && static_cast<unsigned char>(text[i + 1]) <= 0xA3));
        if (!privateUse)
            return false;
        icon = true;
        // A match skips the two bytes after the lead byte, so each three-byte glyph is judged
        // once; a lead byte too near the end of the text is not a match.
        i += 2;
    }
    return icon;
}

// What a person reads in a text: nothing in one of icons.
std::string words(const std::string& text)
{
    return isIconText(text) ? std::string() : text;
}

std::string inQuotes(const std::string& text)
{
    return "\"" + text + "\"";
}

// A picker's choice as its text shows it: "month picker [December 2026]" -> "December 2026".
std::string pickerChoice(const PickerView& picker)
{
    auto text = picker.snapshotText().value_or("");
    // Takes the outermost pair, the first '[' and the last ']'. A text without an ordered pair is
    // returned as it is, and so is a missing snapshot text, which becomes empty.
    auto open = text.find('[');
    auto close = text.rfind(']');
    return open != std::string::npos && close != std::string::npos && close > open ? text.substr(open + 1, close - open - 1) : text;
}

// A field's value as the field shows it (no card data), or "___" when it is empty.
std::string fieldValue(const std::string& shown)
{
    return shown.empty() ? "___" : shown;
}

// The check or cross a field shows beside its text once it has judged it.
std::string validityMark(const View& field)
{
    // Searches depth-first and returns the first visible image named "valid" or "invalid", at any
    // depth. A view that is hidden or has alpha at or below 0.01 is skipped together with
    // everything inside it.
    for (auto& subview : field.subviews()) {
        if (subview->isHidden() || subview->alpha() <= 0.01)
            continue;
        if (auto image = std::dynamic_pointer_cast<ImageView>(subview); image && image->image()) {
            if (image->image()->name() == "valid")
                return " ✓";
            if (image->image()->name() == "invalid")
                return " ✗";
        }
        if (auto inner = validityMark(*subview); !inner.empty())
            return inner;
    }
    return "";
}

// Collects one screen's lines while walking views; line() and the flushes fill result, which is
// complete only after finish().
class Reader {
public:
    ScreenText result;

    // A view is read before its subviews, so lines follow tree order. Each titled view controller
    // met on the way overwrites m_title, so the one read last wins.
    void read(const View& view)
    {
        // What a person cannot see (a step beneath the shown one, a screen on its way out of a
        // navigation stack) is read no further.
        if (Driver::isOutOfSight(view))
            return;
        if (auto controller = view.viewController(); controller && !controller->title().empty())
            m_title = controller->title();
        if (!describe(view))
            return;
        for (auto& subview : view.subviews())
            read(*subview);
    }

    // Flushing comes first, so a trailing checkbox or row of buttons is not lost. Without a title,
    // the first plain text becomes the heading, and the first equal line is removed so that it is
    // not shown twice.
    void finish()
    {
        flushCheckbox();
        flushButtons();
        if (!m_title.empty()) {
            result.heading = m_title;
            return;
        }
        if (!m_texts.empty()) {
            result.heading = m_texts.front();
            auto it = std::find(result.lines.begin(), result.lines.end(), m_texts.front());
            if (it != result.lines.end())
                result.lines.erase(it);
        }
    }

    // The pending checkbox and buttons go out before the new line, keeping their place in the
    // order the views were met.
    void line(std::string text)
    {
        flushCheckbox();
        flushButtons();
        result.lines.push_back(std::move(text));
    }

    // Gathers what a row of views shows into one line ("[Next]  [Close]").
    std::string joined() const
    {
        // Example: line "Done" with pending buttons "[Next]  [Close]" gives "Done  [Next]
        // [Close]". Pending buttons are read here, not flushed, so joined() works without
        // finish().
        std::string text;
        for (auto& line : result.lines)
            text += (text.empty() ? "" : "  ") + line;
        return text + (m_buttons.empty() ? "" : (text.empty() ? "" : "  ") + m_buttons);
    }

private:
    // Empty words, as from an icon-only text, add nothing. A checkbox waiting for its text takes
    // the words onto its own line, and such words are never candidates for the heading.
    void text(const std::string& words)
    {
        if (words.empty())
            return;
        if (!m_checkbox.empty()) {
            line(std::exchange(m_checkbox, {}) + " " + words);
            return;
        }
        m_texts.push_back(words);
        line(words);
    }

    // A lone checkbox before a button keeps its own line; buttons then gather in m_buttons until
    // the next line or finish().
    void button(const std::string& title)
    {
        flushCheckbox();
        m_buttons += (m_buttons.empty() ? "" : "  ") + title;
    }

    void flushButtons()
    {
        if (!m_buttons.empty())
            result.lines.push_back(std::exchange(m_buttons, {}));
    }

    void flushCheckbox()
    {
        if (!m_checkbox.empty()) {
            auto box = std::exchange(m_checkbox, {});
            line(box);
        }
    }

    // Adds what the view shows; false when its subviews belong to what it showed.
    bool describe(const View& view)
    {
        // Each kind is tested in turn and the first match decides. A view that matches none falls
        // through to its snapshot text, if it has one.
        if (auto checkbox = dynamic_cast<const ZMCheckbox*>(&view)) {
            flushCheckbox();
            std::string box = checkbox->isSelected() ? "[x]" : "[ ]";
            auto title = checkbox->titleForState(ControlStateNormal).value_or("");
            // A checkbox with its own title makes one line. Without a title it waits in m_checkbox
            // for the next text, the same text nameForPerson looks for.
            if (!title.empty())
                line(box + " " + title);
            else
                m_checkbox = box;
            return false;
        }
        if (auto button = dynamic_cast<const Button*>(&view)) {
            auto name = "[" + nameForPerson(view) + "]";
            this->button(button->isEnabled() ? name : name + " (disabled)");
            return false;
        }
        if (auto field = dynamic_cast<const TextField*>(&view)) {
            auto label = nameForPerson(view);
            // The field is read whole here: returning false keeps its inner views, the validity
            // image among them, from being read again as lines of their own.
            line(label + ": " + fieldValue(field->displayedText()) + validityMark(view) + (field->isEditing() ? " (typing)" : ""));
            return false;
        }
        if (auto textView = dynamic_cast<const TextView*>(&view)) {
            // A read-only text view reads like a label; an editable one reads like a field, but
            // without a validity mark.
            if (!textView->isEditable()) {
                text(words(textView->text()));
                return false;
            }
            auto label = nameForPerson(view);
            line(label + ": " + fieldValue(textView->text()) + (textView->isEditing() ? " (typing)" : ""));
            return false;
        }
        if (auto label = dynamic_cast<const Label*>(&view)) {
            text(words(label->text()));
            // Labels return true, so any views inside a label are still read.
            return true;
        }
        if (auto stars = dynamic_cast<const platform::interface::StarRatingView*>(&view)) {
            // The rating is rounded to the nearest whole star and kept within 0 to 5: 3.6 shows
            // ★★★★☆, and -1 shows no filled star.
            int filled = std::clamp(static_cast<int>(std::lround(stars->rating())), 0, 5);
            std::string row;
            for (int i = 0; i < 5; ++i)
                row += i < filled ? "★" : "☆";
            line("rating " + row);
            return false;
        }
        if (auto picker = dynamic_cast<const PickerView*>(&view)) {
            line("picker: " + pickerChoice(*picker));
            return false;
        }
        if (auto image = dynamic_cast<const ImageView*>(&view)) {
            if (image->image())
                line("picture " + inQuotes(image->image()->name()));
            return true;
        }
        if (auto spinner = dynamic_cast<const ActivityIndicatorView*>(&view)) {
            if (spinner->isAnimating())
                line("(working…)");
            return true;
        }
        if (auto video = dynamic_cast<const platform::video::VideoView*>(&view)) {
            if (!video->caption().empty())
                line(video->caption());
            return true;
        }
        // The navigation bar adds no line of its own, but its subviews are still read.
        if (dynamic_cast<const NavigationBar*>(&view))
            return true;
        if (auto other = view.snapshotText()) {
            // The status bar's message: `status bar "Submitting Payment" (spinner)`.
            constexpr std::string_view statusBar = "status bar \"";
            auto end = other->rfind('"');
            // end > statusBar.size() requires a closing quote after the opening one. For `status
            // bar "Submitting Payment" (spinner)`, the message Submitting Payment is taken and "
            // (working…)" is added.
            if (other->starts_with(statusBar) && end > statusBar.size())
                line(other->substr(statusBar.size(), end - statusBar.size()) + " (working…)");
            else
                line(*other);
        }
        return true;
    }

    // The title of the last titled view controller met by read().
    std::string m_title;
    // Plain texts in the order they were read; the first one is the heading when there is no
    // title.
    std::vector<std::string> m_texts;
    // The current row of buttons, two spaces apart, not yet a line.
    std::string m_buttons;
    // The box of a titleless checkbox, waiting for the text beside it.
    std::string m_checkbox;
};

// Example: title "Error", message "Card declined" and buttons OK and Retry give `alert "Error":
// Card declined  [OK]  [Retry]`.
std::string alertLine(const Alert& alert)
{
    std::string text = "alert";
    if (alert.title())
        text += " " + inQuotes(*alert.title());
    if (alert.message())
        text += ": " + *alert.message();
    for (auto& button : alert.buttonTitles())
        text += "  [" + button + "]";
    return text;
}

// With a custom input view, what that view shows replaces "keyboard up"; the accessory view's text
// is appended either way. Without a responder, or with neither view, the line is just "keyboard
// up".
std::string keyboardLine()
{
    auto responder = Application::shared().firstResponder();
    std::string line = "keyboard up";
    Reader reader;
    if (responder) {
        if (auto input = responder->inputView()) {
            line.clear();
            reader.read(*input);
        }
        if (auto accessory = responder->inputAccessoryView())
            reader.read(*accessory);
    }
    auto shown = reader.joined();
    return line.empty() ? shown : shown.empty() ? line : line + "  " + shown;
}

}

// Tries the view's own words first: a checkbox's title or the text that follows it, a button's
// title unless that is icons only, a field's placeholder. Then it falls back to the humanized
// storyboard id, and last to the humanized snapshot name.
std::string nameForPerson(const View& view)
{
    if (auto checkbox = dynamic_cast<const ZMCheckbox*>(&view)) {
        if (auto title = checkbox->titleForState(ControlStateNormal); title && !title->empty())
            return *title;
        // The text beside the box, in the views that follow it.
        if (auto superview = view.superview()) {
            auto& siblings = superview->subviews();
            // The search runs from the checkbox's own place onward, so only views after it in the
            // superview's order can supply its name.
            auto it = std::find_if(siblings.begin(), siblings.end(), [&](auto& sibling) { return sibling.get() == &view; });
            for (; it != siblings.end(); ++it) {
                if (auto label = std::dynamic_pointer_cast<Label>(*it); label && !words(label->text()).empty())
                    return label->text();
                if (auto text = std::dynamic_pointer_cast<TextView>(*it); text && !text->isEditable() && !words(text->text()).empty())
                    return text->text();
            }
        }
    } else if (auto button = dynamic_cast<const Button*>(&view)) {
        if (auto title = button->currentTitle(); title && !words(*title).empty())
            return *title;
    } else if (auto field = dynamic_cast<const TextField*>(&view)) {
        if (!field->placeholder().empty())
            return field->placeholder();
    }
    if (!view.storyboardId().empty())
        return humanized(view.storyboardId());
    return humanized(Snapshot::nameOf(view));
}

ScreenText ScreenText::ofKeyWindow()
{
    ScreenText screen;
    // Alert and keyboard lines are gathered before the window is checked, so they appear even when
    // there is no key window or it is hidden.
    auto alerts = Alert::visibleAlerts();
    for (auto it = alerts.rbegin(); it != alerts.rend(); ++it)
        screen.lines.push_back(alertLine(**it));
    if (Keyboard::shared().isVisible())
        screen.lines.push_back(keyboardLine());

    auto window = Application::shared().keyWindow();
    if (!window || window->isHidden())
        return screen;
    // From the front: views that are no screen (an overlay such as the status bar) and the first
    // screen, which hides everything behind it.
    Reader reader;
    auto& subviews = window->subviews();
    // Walks the window's subviews from the last, the frontmost, backwards. A view without a view
    // controller is read and the loop goes on; the first view with a controller is read and ends
    // the loop.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        auto& view = **it;
        if (Driver::isOutOfSight(view))
            continue;
        reader.read(view);
        if (view.viewController())
            break;
    }
    // finish() runs after all reading, so the heading comes from the window's views, while the
    // alert and keyboard lines stay ahead of the window's lines.
    reader.finish();
    screen.heading = reader.result.heading;
    screen.lines.insert(screen.lines.end(), reader.result.lines.begin(), reader.result.lines.end());
    return screen;
}
