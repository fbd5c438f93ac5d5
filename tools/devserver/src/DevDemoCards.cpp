/*
 * Builds the fixed showcase of card links that the demo agent posts one by one. Links come in two
 * forms: plain query fields with "+" for a blank, or a JSON payload percent-encoded into the
 * single field d. Apart from the session id the contents are constant, so a repeated request
 * yields the same card ids again.
 */
#include "DevDemoCards.h"

#include <QUrl>

namespace nolu::dev {
namespace {

// The JSON form: the payload's JSON, URI-component encoded.
QString jsonCard(const char* kind, const char* json) {
  // Encoding the whole payload keeps its quotes, braces and any "&" from being read as parts of
  // the link.
  return QStringLiteral("nolu://card/") + QLatin1String(kind) + QStringLiteral("?d=") +
         QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(json), "!~*'()"));
}

}  // namespace

// Matches anywhere and in any case, so "Show the Card Demo please" counts.
bool DevDemoCards::isRequest(const QString& content) {
  return content.trimmed().toLower().contains(QLatin1String("card demo"));
}

QStringList DevDemoCards::messages(const QString& sessionId) {
  // Encoded before it enters a query, so a session id like "a&b" arrives as "a%26b" and does not
  // start a new field.
  const QString sid = QString::fromLatin1(QUrl::toPercentEncoding(sessionId));
  // The list order is the posting order. The exec_status card repeats the id ap-demo, which ties
  // it to the approval card above it.
  return {
      QStringLiteral("[Profile](nolu://card/user_profile?user_id=u-demo&peer_type=1&nickname=Ada+Demo)"),
      QStringLiteral("[Conversation](nolu://card/conversation?session_id=%1&session_type=private&title=Demo+chat)")
          .arg(sid),
      jsonCard("exec_approval",
               R"({"approval_id":"ap-demo","approval_slug":"ap-demo","command":"ls -la /tmp","host":"devbox",)"
               R"("cwd":"/tmp","allowed_decisions":["allow-once","allow-always","deny"]})"),
      QStringLiteral("nolu://card/exec_status?status=running&summary=Listing+%2Ftmp&approval_id=ap-demo"),
      QStringLiteral("nolu://card/tool_execution?summary_text=Read+README.md&detail_text=120+lines"),
      jsonCard("tool_execution_group",
               R"({"children":[{"summary_text":"Search the code"},{"summary_text":"Open ChatCard.cpp"}]})"),
      QStringLiteral("nolu://card/egg_install_status?install_id=egg-1&status=running&summary=Installing+a+skill"),
      QStringLiteral("nolu://card/agent_status?category=task&status=working&summary=Working+on+it"),
      jsonCard("agent_question", R"({"request_id":"q-demo","questions":[{"header":"Colour","prompt":"Which colour?",)"
                                 R"("options":["Red","Green"]}]})"),
      QStringLiteral("nolu://card/agent_pairing?pairing_code=PAIR-42"),
      QStringLiteral("nolu://card/agent_open_session?card_instance_id=os-demo&summary_text=Pick+a+folder"),
      QStringLiteral("nolu://card/call_owner?agent_name=Demo+Agent&session_id=%1").arg(sid),
      QStringLiteral("nolu://card/thinking?content=Thinking+it+over"),
      QStringLiteral("[Progress](nolu://card/progress?label=Build&percent=40)"),
  };
}

}  // namespace nolu::dev
