/*
 * Builds one toolbar per session as JSON and uses a revision number to keep clients and server in
 * step on it. Requests are answered from snapshot(), which reads the session's State, the live
 * run, the queue and the skills. sync() raises the revision and pushes a fresh snapshot to the
 * members other than the agent; it runs on the changed signals of the queue and the skills and
 * after a handled action. onAction() refuses an action that echoes another revision, so a change
 * to State has to be followed by sync() to reach the clients.
 */
#include "DevAgentToolbar.h"

#include "DevAgentLiveState.h"
#include "DevAgentQueue.h"
#include "DevJsonText.h"
#include "DevMessaging.h"
#include "DevSkills.h"
#include "ImSocketServer.h"

namespace nolu::dev {
namespace {

std::string toolbarText(const QString& text) { return text.toStdString(); }

// Turns {"fast", "Fast"} into {"option_id": "fast", "label": "Fast"}, keeping the given order.
// Starting from an array makes an empty list come out as [], where a default Json would be null.
DevAgentToolbar::Json toolbarOptions(std::initializer_list<std::pair<const char*, const char*>> options) {
  DevAgentToolbar::Json out = DevAgentToolbar::Json::array();
  for (const auto& [id, label] : options) out.push_back({{"option_id", id}, {"label", label}});
  return out;
}

}  // namespace

DevAgentToolbar::DevAgentToolbar(ImSocketServer& im, DevMessaging& messaging, DevAgentQueue& queue,
                                 DevAgentSkills& skills, QObject* parent)
    : QObject(parent), im_(im), messaging_(messaging), queue_(queue), skills_(skills) {
  im_.setRequestHandler(QStringLiteral("agent_toolbar_get"), [this](const ImRequest& r) { return onGet(r); });
  im_.setRequestHandler(QStringLiteral("agent_toolbar_action"), [this](const ImRequest& r) { return onAction(r); });
  im_.setRequestHandler(QStringLiteral("agent_skill_refresh"),
                        [this](const ImRequest& r) { return onSkillRefresh(r); });
  connect(&queue_, &DevAgentQueue::changed, this, &DevAgentToolbar::sync);
  connect(&skills_, &DevAgentSkills::changed, this, &DevAgentToolbar::sync);
}

// The handlers captured this, and im_ is held by reference and may live longer, so they are
// replaced by empty ones here. The signal connections need no such step, as QObject drops them
// itself.
DevAgentToolbar::~DevAgentToolbar() {
  im_.setRequestHandler(QStringLiteral("agent_toolbar_get"), {});
  im_.setRequestHandler(QStringLiteral("agent_toolbar_action"), {});
  im_.setRequestHandler(QStringLiteral("agent_skill_refresh"), {});
}

bool DevAgentToolbar::hasToolbar(const QString& sessionId) const {
  const QString agent = messaging_.agentUserId();
  return !agent.isEmpty() && messaging_.isMember(sessionId, agent);
}

DevAgentToolbar::Json DevAgentToolbar::snapshot(const QString& sessionId) const {
  if (!hasToolbar(sessionId)) {
    return Json{{"session_id", toolbarText(sessionId)}, {"visible", false}, {"items", Json::array()}};
  }
  // value() gives a default State for a session not seen yet and adds nothing to state_. Its
  // snapshot then carries revision 1, the same number onAction() finds when it creates the entry.
  const State s = state_.value(sessionId);
  const bool running = messaging_.liveState().isRunning(sessionId);
  // now() counts milliseconds while the reset time is sent in seconds, hence the division. 2 *
  // 3600 + 15 * 60 is 8100, so the reset lies 2 h 15 min ahead of the moment the snapshot is taken
  // and moves along with the clock.
  const qint64 resetAtSec = messaging_.now() / 1000 + 2 * 3600 + 15 * 60;
  Json commands = Json::array(
      {Json{{"id", "review"}, {"name", "Review"}, {"description", "Review the changes"}, {"exec", "review"}},
       Json{{"id", "init"}, {"name", "Init"}, {"description", "Set the project up"}, {"exec", "/init"}}});
  for (const Json& c : skills_.enabledCommands()) commands.push_back(c);
  // onAction() picks its case by item_id, not by action_id, so "stop", "model", "mode" and
  // "context" must be spelled the same in both places. The order matters as well, because the
  // Files button is put in by index.
  Json items = Json::array({
      Json{{"item_id", "stop"},
           {"group_id", "run"},
           {"kind", "button"},
           {"action_id", "stop_output"},
           {"label", "Stop"},
           {"icon", "stop"},
           {"variant", "danger"},
           {"disabled", !running},
           {"tooltip", "Stop the agent's answer"}},
      Json{{"item_id", "show_queue"},
           {"group_id", "run"},
           {"kind", "button"},
           {"icon", "status"},
           {"local_action", "show_queue"},
           {"badge_text", std::to_string(queue_.waitingOf(sessionId).size())},
           {"tooltip", "Queued messages"}},
      Json{{"item_id", "model"},
           {"group_id", "session"},
           {"kind", "select"},
           {"action_id", "select_model"},
           {"icon", "cpu"},
           {"value", toolbarText(s.model)},
           {"tooltip", "Model"},
           {"options", toolbarOptions({{"fast", "Fast"}, {"balanced", "Balanced"}, {"deep", "Deep thinker"}})}},
      Json{{"item_id", "mode"},
           {"group_id", "session"},
           {"kind", "select"},
           {"label", "Mode"},
           {"icon", "spark"},
           {"value", toolbarText(s.mode)},
           {"tooltip", "Working mode"},
           {"options", toolbarOptions({{"ask", "Ask"},
                                       {"plan", "Plan"},
                                       {"code", "Code"},
                                       {"review", "Review"},
                                       {"test", "Test"},
                                       {"debug", "Debug"},
                                       {"docs", "Docs"},
                                       {"explore", "Explore"}})}},
      Json{{"item_id", "sessions"},
           {"group_id", "work"},
           {"kind", "button"},
           {"label", "Sessions"},
           {"icon", "folder"},
           {"local_action", "list_sessions"},
           {"tooltip", "The agent's work sessions"}},
      Json{{"item_id", "commands"},
           {"group_id", "work"},
           {"kind", "button"},
           {"label", "Commands"},
           {"icon", "terminal"},
           {"local_action", "client:command_list"},
           {"tooltip", "Insert a command"},
           {"commands", commands}},
      Json{{"item_id", "context"},
           {"group_id", "usage"},
           {"kind", "progress"},
           {"local_action", "thread_compact"},
           {"center_text", "压缩"},
           {"percent", s.context},
           {"variant", "primary"},
           {"tooltip", "Context in use; tap to compact"}},
      Json{{"item_id", "rate_limit_5h"},
           {"group_id", "usage"},
           {"kind", "progress"},
           {"local_action", "get_rate_limits"},
           {"center_text", "5h"},
           {"percent", 22},
           {"variant", "success"},
           {"progress_desc", "5-hour limit"},
           {"progress_detail", std::to_string(resetAtSec)},
           {"tooltip", "Usage of the 5-hour limit"}},
  });
  // Index 5 is where Commands stands (stop 0, show_queue 1, model 2, mode 3, sessions 4), so Files
  // lands between Sessions and Commands. Adding or removing an item ahead of Commands means
  // adjusting the 5.
  if (filesOffered_)
    items.insert(items.begin() + 5, Json{{"item_id", "files"},
                                         {"group_id", "work"},
                                         {"kind", "button"},
                                         {"label", "Files"},
                                         {"icon", "folder"},
                                         {"local_action", "browse_files"},
                                         {"tooltip", "The files of the agent's computer"}});
  return Json{{"session_id", toolbarText(sessionId)},
              {"agent_id", toolbarText(messaging_.agentUserId())},
              {"toolbar_id", kToolbarId},
              {"revision", s.revision},
              {"visible", true},
              {"updated_at", messaging_.now()},
              {"items", items},
              {"library_skills", skills_.librarySkills()}};
}

void DevAgentToolbar::sync(const QString& sessionId) {
  if (!hasToolbar(sessionId)) return;
  // Raised before the snapshot is taken, so the pushed toolbar carries the new number. A session
  // at its initial revision goes from 1 to 2, and an action still echoing 1 is then refused.
  ++state_[sessionId].revision;
  // One frame serves all recipients, since the snapshot depends on the session and not on who
  // reads it.
  const QByteArray frame = ImSocketServer::frame(QStringLiteral("agent_toolbar_sync"), messaging_.now(),
                                                 Json{{"snapshot", snapshot(sessionId)}});
  const QString agent = messaging_.agentUserId();
  for (const QString& member : messaging_.membersOf(sessionId)) {
    if (member != agent) im_.pushTo(member, frame);
  }
}

std::optional<DevAgentToolbar::Json> DevAgentToolbar::onGet(const ImRequest& request) {
  const QString sid = textOf(request.payload, "session_id").trimmed();
  // Someone outside the session gets the id back with no snapshot key. A member of a session
  // without the agent does get a snapshot, the one with visible set to false.
  if (sid.isEmpty() || !messaging_.isMember(sid, request.userId)) return Json{{"session_id", toolbarText(sid)}};
  return Json{{"session_id", toolbarText(sid)}, {"snapshot", snapshot(sid)}};
}

std::optional<DevAgentToolbar::Json> DevAgentToolbar::onSkillRefresh(const ImRequest& request) {
  const QString sid = textOf(request.payload, "session_id").trimmed();
  if (sid.isEmpty() || !messaging_.isMember(sid, request.userId) || !hasToolbar(sid) ||
      textOf(request.payload, "agent_id") != messaging_.agentUserId()) {
    return Json{{"session_id", toolbarText(sid)}, {"error", "agent not found in this session"}};
  }
  // The revision is not raised here, so the client can act on this toolbar straight away.
  return Json{{"session_id", toolbarText(sid)}, {"snapshot", snapshot(sid)}};
}

std::optional<DevAgentToolbar::Json> DevAgentToolbar::onAction(const ImRequest& request) {
  const Json& p = request.payload;
  const QString sid = textOf(p, "session_id").trimmed();
  // Sends the answer itself under its own packet name, which is why the paths below return
  // nullopt. client_action_id goes back as the JSON value it came in, or as an empty string when
  // the request has none.
  const auto ack = [&](bool accepted, const char* code = "", const char* msg = "") {
    im_.reply(request, QStringLiteral("agent_toolbar_action_ack"),
              Json{{"session_id", toolbarText(sid)},
                   {"accepted", accepted},
                   {"code", code},
                   {"msg", msg},
                   {"client_action_id", p.value("client_action_id", Json(""))}});
  };
  if (sid.isEmpty() || !messaging_.isMember(sid, request.userId) || !hasToolbar(sid)) {
    ack(false, "not_found", "No toolbar in this session");
    return std::nullopt;
  }
  // Looked up after the membership checks, so a request refused there leaves no entry behind in
  // state_.
  State& s = state_[sid];
  // A request without a revision counts as 0 and is refused, since revisions start at 1 and only
  // grow. JSON values are compared, so the text "3" does not match the number 3.
  if (textOf(p, "toolbar_id") != QLatin1String(kToolbarId) || p.value("revision", Json(0)) != Json(s.revision)) {
    ack(false, "toolbar_mismatch");
    return std::nullopt;
  }
  const QString item = textOf(p, "item_id");
  const QString event = textOf(p, "event");
  const QString option = textOf(p, "option_id");
  if (item == QLatin1String("stop")) {
    // The run may have ended since the client last got its toolbar, so the result of stopRun()
    // decides the ack. Both outcomes go on to sync(), which gives a client that pressed Stop too
    // late a current toolbar.
    const bool stopped = messaging_.liveState().stopRun(sid);
    ack(stopped, stopped ? "" : "not_running", stopped ? "" : "Nothing is running");
  } else if ((item == QLatin1String("model") || item == QLatin1String("mode")) && event == QLatin1String("select") &&
             !option.isEmpty()) {
    (item == QLatin1String("model") ? s.model : s.mode) = option;
    ack(true);
  } else if (item == QLatin1String("context")) {
    // Stands in for compacting: the gauge drops from its initial 38 percent to 4.
    s.context = 4;
    ack(true);
  } else {
    ack(false, "invalid_action");
    // Leaves before sync(): no state changed, so the revision the client holds stays valid.
    return std::nullopt;
  }
  // Runs after State was updated, so the push shows the new choice. The client's next action has
  // to echo the revision raised here.
  sync(sid);
  return std::nullopt;
}

}  // namespace nolu::dev
