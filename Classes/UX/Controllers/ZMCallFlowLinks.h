#pragma once

#include <memory>
#include <string>

namespace platform::ui {
class ViewController;
}
class ZMNoAnswerDelegate;
class ZMTransaction;

// How the waiting and call screens reach the screens that follow them in the call flow, the
// no-answer screen and the feedback screen, which they know only by class name: the class
// registry makes them and names their kind.
namespace ZMCallFlowLinks {

inline constexpr const char* noAnswerClassName = "ZMNoAnswerVC";
inline constexpr const char* feedbackClassName = "ZMFeedbackVC";
// The key under which a screen that a segue leads to finds the call's transaction.
inline constexpr const char* transactionKey = "transaction";

// A no-answer screen made with its plain initialiser, with the delegate connected to its
// "delegate" outlet; null (logged) when no such class is registered.
std::shared_ptr<platform::ui::ViewController> makeNoAnswerScreen(const std::shared_ptr<ZMNoAnswerDelegate>& delegate);

// Whether the screen is a feedback screen (of the class or a class below it).
bool isFeedbackScreen(const platform::ui::ViewController& screen);

// Gives the screen the call's transaction (the same object, by reference).
void handOverTransaction(platform::ui::ViewController& screen, const std::shared_ptr<ZMTransaction>& transaction);
// The transaction handed over to a screen, if any.
std::shared_ptr<ZMTransaction> handedOverTransaction(const platform::ui::ViewController& screen);

}
