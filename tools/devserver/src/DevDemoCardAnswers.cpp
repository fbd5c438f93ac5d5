#include "DevDemoCardAnswers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

namespace nolu::dev {
namespace {

// The listed marks stay unencoded, as in JavaScript's encodeURIComponent. The result is pure
// ASCII, so fromLatin1 loses nothing.
QString demoCardJson(const char* kind, const QString& json) {
  return QStringLiteral("nolu://card/") + QLatin1String(kind) + QStringLiteral("?d=") +
         QString::fromLatin1(QUrl::toPercentEncoding(json, "!~*'()"));
}

// A query value of a form-encoded link ("+" is a blank).
QString demoQueryValue(const QString& link, const QString& key) {
  const QUrlQuery query(QUrl(link.trimmed()));
  // The value is fetched still encoded, and "+" is replaced before decoding, so an escaped plus
  // survives: "a+b%2Bc" becomes "a b+c".
  QString raw = query.queryItemValue(key, QUrl::FullyEncoded);
  raw.replace(QLatin1Char('+'), QLatin1Char(' '));
  return QUrl::fromPercentEncoding(raw.toUtf8());
}

bool demoIsQuestionReply(const QString& content) {
  return content.trimmed().startsWith(QLatin1String("nolu://card/agent_question_reply?"));
}

bool demoIsOpenSession(const QString& content) {
  return content.trimmed().startsWith(QLatin1String("nolu://open/session?"));
}

}  // namespace

// With both phrases in one text the questions win. The caller supplies a fresh n, which makes the
// id unique: 3 gives q-3 or os-3.
std::optional<QString> DevDemoCardAnswers::requestedCard(const QString& content, int n) {
  const QString asked = content.trimmed().toLower();
  if (asked.contains(QLatin1String("two questions"))) {
    return demoCardJson("agent_question",
                        QStringLiteral(R"({"request_id":"q-%1","questions":[)"
                                       R"({"header":"Colour","prompt":"Which colour should the button be?",)"
                                       R"("options":["Red","Green","Blue"]},)"
                                       R"({"header":"Name","prompt":"What should it be called?","field_key":"name"}],)"
                                       R"("footer_text":"The agent waits for both answers."})")
                            .arg(n));
  }
  if (asked.contains(QLatin1String("pick a folder"))) {
    return QStringLiteral(
               "nolu://card/agent_open_session?card_instance_id=os-%1&summary_text=Choose+a+workspace+folder+before+"
               "submitting+again.&initial_cwd=%2Fsrv%2Fdemo")
        .arg(n);
  }
  return std::nullopt;
}

bool DevDemoCardAnswers::isAnswer(const QString& content) {
  return demoIsQuestionReply(content) || demoIsOpenSession(content);
}

QString DevDemoCardAnswers::statusCardFor(const QString& answer) {
  if (demoIsQuestionReply(answer)) {
    // Text that is not valid JSON gives an empty object and so an empty request id, not an error.
    const QJsonObject reply = QJsonDocument::fromJson(demoQueryValue(answer, QStringLiteral("d")).toUtf8()).object();
    const QString request = reply.value(QStringLiteral("request_id")).toString();
    return QStringLiteral(
               "nolu://card/agent_status?category=question&status=success&reference_id=%1"
               "&summary=Question+request+%1+answers+recorded.")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(request)));
  }
  const QString cwd = demoQueryValue(answer, QStringLiteral("cwd"));
  const QString instance = demoQueryValue(answer, QStringLiteral("card_instance_id"));
  // Both values go in with one arg() call, which fills the two lowest-numbered markers. The
  // escapes in the template that look like higher markers, such as %3A, stay as they are.
  return QStringLiteral(
             "nolu://card/agent_status?category=session&status=success&card_instance_id=%1"
             "&summary=%E7%9B%AE%E5%BD%95%E7%BB%91%E5%AE%9A%E6%88%90%E5%8A%9F%E3%80%82&detail_text=Workspace%3A+%2")
      .arg(QString::fromLatin1(QUrl::toPercentEncoding(instance)), QString::fromLatin1(QUrl::toPercentEncoding(cwd)));
}

}  // namespace nolu::dev
