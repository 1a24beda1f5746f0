#pragma once

#include "Platform/ui/Object.h"

#include <memory>
#include <string>

namespace platform::ui {

class ViewController;

enum class SegueKind {
    // Pushes the destination on the source's navigation stack (presents it when there is none).
    Push,
    // Presents the destination modally over the source.
    Modal,
    // Puts the destination in a container view of the source when the source's view loads.
    Embed,
    // Goes back to the nearest screen above the source that has the segue's unwind action.
    Unwind,
};

// A transition between two screens, as prepareForSegue sees it.
class Segue : public Object {
    ZUMI_UI_OBJECT(Segue, Object)
public:
    Segue(std::string identifier, SegueKind kind, std::shared_ptr<ViewController> source, std::shared_ptr<ViewController> destination)
        : m_identifier(std::move(identifier))
        , m_kind(kind)
        , m_source(std::move(source))
        , m_destination(std::move(destination))
    {
    }

    const std::string& identifier() const { return m_identifier; }
    SegueKind kind() const { return m_kind; }
    std::shared_ptr<ViewController> sourceViewController() const { return m_source; }
    std::shared_ptr<ViewController> destinationViewController() const { return m_destination; }

private:
    std::string m_identifier;
    SegueKind m_kind;
    std::shared_ptr<ViewController> m_source;
    std::shared_ptr<ViewController> m_destination;
};

}
