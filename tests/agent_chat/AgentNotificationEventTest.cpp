// Which agent event kind a message tells of, for the notification switches.
#include "agent_chat/cards/AgentNotificationEvent.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QUrl>

using namespace nolu;

namespace {

// The ids are fixed, so the cases below differ only in sender type and content.
MessageModel messageOf(qint64 senderType, const QString& content) {
  MessageModel m;
  m.msg_id = QStringLiteral("1");
  m.session_id = QStringLiteral("s1");
  m.sender_id = QStringLiteral("a1");
  m.sender_type = senderType;
  m.content = content;
  return m;
}

// Percent-encoding keeps the JSON's quotes, braces and colons from being read as link syntax. The
// encoded text is plain ASCII, so fromLatin1 loses nothing.
QString jsonCard(const char* kind, const char* json) {
  return QStringLiteral("nolu://card/") + QLatin1String(kind) + QStringLiteral("?d=") +
         QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(json)));
}

}  // namespace

// Plain text gives no event from sender type 1 but a completed task from type 2. For cards the
// kind in the link decides, and an agent_status card is further split by its status: success and
// error each name an event, working names none. A thinking card stays silent as well.
TEST(AgentNotificationEventTest, EachAgentMessageNamesTheKindItsSwitchCovers) {
  const struct {
    const char* name;
    qint64 senderType;
    QString content;
    const char* kind;
  } cases[] = {
      {"a person's message", 1, QStringLiteral("hello"), ""},
      {"an agent's finished reply", 2, QStringLiteral("all **done**"), "task_completed"},
      {"an approval request", 2,
       jsonCard("exec_approval", R"({"approval_id":"ap","approval_slug":"ap","command":"ls","host":"box","cwd":"/tmp",)"
                                 R"("allowed_decisions":["allow-once","deny"]})"),
       "approval_requested"},
      {"a question", 2, jsonCard("agent_question", R"({"request_id":"q","questions":[{"header":"H","prompt":"P"}]})"),
       "agent_question"},
      {"a status of success", 2, QStringLiteral("nolu://card/agent_status?category=task&status=success&summary=Done"),
       "task_completed"},
      {"a status of error", 2, QStringLiteral("nolu://card/agent_status?category=task&status=error&summary=Broke"),
       "task_failed"},
      {"a status still working", 2, QStringLiteral("nolu://card/agent_status?category=task&status=working&summary=On"),
       ""},
      {"another card", 2, QStringLiteral("nolu://card/thinking?content=Hmm"), ""},
  };
  // An empty kind means no event. EXPECT lets the remaining rows run after a mismatch, and the
  // name tells which row failed.
  for (const auto& c : cases)
    EXPECT_EQ(agentNotificationEventOf(messageOf(c.senderType, c.content)), QString::fromLatin1(c.kind)) << c.name;
}
