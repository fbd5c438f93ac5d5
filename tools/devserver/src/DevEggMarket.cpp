/*
 * Answers the egg market's two paths from a list of eggs built once in the constructor. A request
 * is first checked for a signed-in user, then for a scripted reply, and only then handled as a
 * search or an install. Search filters and pages the list without changing it. Install validates
 * the egg and the executor, and startInstall then records the request and hands two status cards
 * to the host. Accounts, sessions and message delivery are all reached through the Host callbacks,
 * so the class itself holds only eggs, scripted replies and recorded installs.
 */
#include "DevEggMarket.h"

#include "DevJsonText.h"

#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

namespace nolu::dev {
namespace {

using Json = nlohmann::ordered_json;

// The HTTP status and the code in the body are separate: refusals such as an unknown egg travel as
// HTTP 200 with a non-zero code, while a missing login puts 401 in both. Without data the reply
// carries a JSON null.
DevHttpResponse marketReply(int status, qint64 code, const QString& msg, const Json& data = nullptr) {
  Json body;
  body["code"] = code;
  body["msg"] = msg.toStdString();
  body["data"] = data;
  return DevHttpResponse::json(status, QByteArray::fromStdString(body.dump()));
}

// These tables need eight entries each, because the constructor indexes them modulo 8.
const char* const kKinds[] = {"Researcher", "Reviewer", "Planner", "Tutor", "Translator", "Writer", "Tester", "Scout"};
const char* const kFields[] = {"code", "papers", "travel", "recipes", "finance", "music", "garden", "data"};
const char* const kEmoji[] = {"🐣", "🦉", "🐙", "🦊", "🐢", "🐝", "🦜", "🐳"};
const char* const kColours[] = {"#D97706", "#2563EB", "#16A34A", "#DB2777", "#7C3AED", "#0891B2", "#DC2626", "#4B5563"};

}  // namespace

DevEggMarket::DevEggMarket(Host host) : host_(std::move(host)) {
  for (int i = 0; i < kEggCount; ++i) {
    // The kind changes with each egg and the field after every eight, so the 64 eggs cover each
    // pair of the 8 by 8 grid once. For i = 10, k is 2 and f is 1, which gives "egg-011", "Planner
    // of papers".
    const int k = i % 8, f = (i / 8) % 8;
    Json egg;
    egg["id"] = QStringLiteral("egg-%1").arg(i + 1, 3, 10, QLatin1Char('0')).toStdString();
    egg["name"] = QStringLiteral("%1 of %2").arg(QLatin1String(kKinds[k]), QLatin1String(kFields[f])).toStdString();
    egg["description"] = QStringLiteral(
                             "A ready-made %1 for %2: it reads what you give it, asks when unsure and "
                             "reports what it did.")
                             .arg(QString::fromLatin1(kKinds[k]).toLower(), QLatin1String(kFields[f]))
                             .toStdString();
    egg["color"] = kColours[(k + f) % 8];
    egg["emoji"] = kEmoji[k];
    egg["vibe"] = i % 3 == 0 ? "calm" : (i % 3 == 1 ? "curious" : "");
    egg["can_create_agent"] = i % 4 != 3;
    // Even eggs hatch new agents; odd ones also install as skills.
    egg["existing_agent_client_types"] = i % 2 == 1 ? Json::array({"claude", "codex"}) : Json::array({"acp"});
    egg["version"] = 1 + i % 5;
    // Counts fall steadily from 2368 for the first egg to 37 for the last, so the list is already
    // in order of popularity.
    egg["install_count"] = (kEggCount - i) * 37;
    egg["status"] = "published";
    egg["version_desc"] = "First release";
    eggs_.push_back(std::move(egg));
  }
}

bool DevEggMarket::handle(const QString& path, const DevHttpRequest& request, const DevResponder& responder) {
  // False means the path is not the market's and the responder was not used, so the caller can
  // still answer the request.
  if (path != u"/eggs/search" && path != u"/eggs/install") return false;
  const std::optional<QString> user = host_.authorizedUser(request);
  if (!user) {
    responder.respond(marketReply(401, 401, QStringLiteral("unauthorized")));
    return true;
  }
  // Scripted replies come after the login check, so an unauthorized request does not use one up.
  // They are served in the order they were added, to search and install alike.
  if (!scripted_.empty()) {
    // Copied before the erase, which would leave a reference to the front element dangling.
    const Scripted next = scripted_.front();
    scripted_.erase(scripted_.begin());
    responder.respond(DevHttpResponse::json(next.status, next.body));
    return true;
  }
  if (path == u"/eggs/search") {
    const QString keyword = request.queryValue(QStringLiteral("keyword")).trimmed();
    // A missing or non-numeric value reads as 0 and is raised to 1 here and by the clamp below, so
    // a search without page_size returns one egg per page.
    const int page = std::max(1, request.queryValue(QStringLiteral("page")).toInt());
    const int size = std::clamp(request.queryValue(QStringLiteral("page_size")).toInt(), 1, 50);
    // Pointers avoid copying every match; they stay valid because eggs_ is filled in the
    // constructor and not changed afterwards.
    std::vector<const Json*> hits;
    for (const Json& egg : eggs_) {
      const QString text = textOf(egg, "name") + QLatin1Char(' ') + textOf(egg, "description");
      if (keyword.isEmpty() || text.contains(keyword, Qt::CaseInsensitive)) hits.push_back(&egg);
    }
    Json list = Json::array();
    // With 64 hits and a size of 30, page 2 starts at 30 and reports more since 60 < 64; page 3
    // starts at 60, lists four eggs and reports no more. A page past the end gives an empty list.
    const std::size_t from = std::size_t(page - 1) * std::size_t(size);
    for (std::size_t i = from; i < std::min(hits.size(), from + std::size_t(size)); ++i) list.push_back(*hits[i]);
    const bool more = from + std::size_t(size) < hits.size();
    responder.respond(marketReply(
        200, 0, QStringLiteral("ok"),
        Json{{"list", list}, {"locale_used", "en_US"}, {"page", page}, {"page_size", size}, {"has_more", more}}));
    return true;
  }
  // Parsing does not throw: a broken body becomes a discarded value, which is no object, so the
  // egg id stays empty and the reply is "egg not found". Past that check the body is known to be
  // an object.
  const Json body = Json::parse(request.body.toStdString(), nullptr, false);
  const QString eggId = body.is_object() ? textOf(body, "egg_id") : QString();
  if (std::none_of(eggs_.begin(), eggs_.end(), [&](const Json& e) { return textOf(e, "id") == eggId; })) {
    responder.respond(marketReply(200, 40401, QStringLiteral("egg not found")));
    return true;
  }
  const QString executor = textOf(body, "executor_agent_id");
  const QString target = textOf(body, "target_agent_id");
  const QString agent = host_.executorAgentId();
  // Installing into a named existing agent needs no executor, so this comes before the executor
  // checks. Without a target the request falls through to them.
  if (textOf(body, "install_mode") == u"existing_agent" && !target.isEmpty()) {
    responder.respond(marketReply(200, 0, QStringLiteral("ok"), startInstall(body, *user, target)));
    return true;
  }
  // Nothing is recorded or posted yet; the client is expected to ask again with one of the
  // candidates as executor_agent_id.
  if (executor.isEmpty()) {
    responder.respond(marketReply(200, 0, QStringLiteral("ok"),
                                  Json{{"status", "choose_executor"},
                                       {"candidates", Json::array({Json{{"agent_id", agent.toStdString()},
                                                                        {"agent_name", "Demo Agent"},
                                                                        {"agent_client_type", "acp"}}})}}));
    return true;
  }
  if (executor != agent) {
    responder.respond(marketReply(200, 40003, QStringLiteral("that agent cannot hatch eggs")));
    return true;
  }
  responder.respond(marketReply(200, 0, QStringLiteral("ok"), startInstall(body, *user, agent)));
  return true;
}

DevEggMarket::Json DevEggMarket::startInstall(const Json& body, const QString& userId, const QString& executorId) {
  // Recorded before the id is made, so ids count from 1: the first install is "inst-1".
  installs_.push_back(body);
  const QString installId = QStringLiteral("inst-%1").arg(installs_.size());
  const QString sessionId = host_.executorSessionOf(userId);
  const QString eggId = textOf(body, "egg_id");
  QString name = eggId;
  for (const Json& e : eggs_)
    if (textOf(e, "id") == eggId) name = textOf(e, "name");
  const bool skill = textOf(body, "install_mode") == u"existing_agent";
  const QString target = skill ? textOf(body, "target_agent_id") : QString();
  // Both cards carry the same install_id, which ties the later status to the earlier one. Full
  // encoding turns the spaces of the summary into %20, so the card stays one unbroken URL.
  const auto card = [&](const char* status, const char* step, const QString& summary) {
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("install_id"), installId);
    q.addQueryItem(QStringLiteral("status"), QLatin1String(status));
    q.addQueryItem(QStringLiteral("summary"), summary);
    q.addQueryItem(QStringLiteral("step"), QLatin1String(step));
    if (!target.isEmpty()) q.addQueryItem(QStringLiteral("target_agent_id"), target);
    return QStringLiteral("nolu://card/egg_install_status?") + q.toString(QUrl::FullyEncoded);
  };
  // The agent that reports is the demo agent, whose chat with the user the
  // reply names.
  const QString reporter = host_.executorAgentId();
  // Both cards are handed to the host before the HTTP reply is sent; only the second one waits,
  // for kInstallRunMs.
  host_.postAsAgent(sessionId, reporter, card("running", "downloaded", QStringLiteral("Installing %1").arg(name)), 0);
  host_.postAsAgent(sessionId, reporter,
                    card("success", skill ? "installed" : "agent_created", QStringLiteral("%1 installed").arg(name)),
                    kInstallRunMs);
  // For an install into an existing agent, executor_agent_id names that target, although the cards
  // are posted by the demo agent.
  return Json{{"status", "installing"},
              {"session_id", sessionId.toStdString()},
              {"executor_agent_id", executorId.toStdString()},
              {"install_id", installId.toStdString()}};
}

}  // namespace nolu::dev
