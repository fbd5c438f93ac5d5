#pragma once

#include <QString>
#include <optional>

namespace nolu::dev {

// The demo agent's interactive cards beyond the approval: "two questions"
// asks a form of two questions, "pick a folder" an open-session card; the
// client's answers (a question reply link, an open-session link) are told
// back with the agent status card of the plug-in, naming the request or
// the card they answer.
struct DevDemoCardAnswers {
  // The card a request asks for, none when the text asks for none.
  static std::optional<QString> requestedCard(const QString& content, int n);
  // A card's answer: not a message the agent takes a delivery for.
  static bool isAnswer(const QString& content);
  // The agent's status card on an answer.
  static QString statusCardFor(const QString& answer);
};

}  // namespace nolu::dev
