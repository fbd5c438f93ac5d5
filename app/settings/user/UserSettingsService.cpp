/*
 * Holds the signed-in user's settings, loads them from the server and sends single changes back.
 * ensureLoaded starts a load or joins the one under way, and update makes sure the values are
 * loaded before it sends. Accepted replies to both pass through apply, which replaces the values
 * and passes on the language. loadedUserId_ names the user the state belongs to: it is compared
 * again after each request, so a reply that comes after a sign-out or a change of user is dropped.
 */
#include "settings/user/UserSettingsService.h"

#include "core/DiagnosticLog.h"
#include "core/http/ApiClientDefaults.h"
#include "settings/language/AppLanguage.h"
#include "settings/rest/SettingsReply.h"

namespace nolu {
namespace {

const QString kUserSettingsPath = QStringLiteral("/users/settings");

// Wraps one value as {"chat": {key: value}}, so a request carries just the field being changed.
Json chatBody(const char* key, Json value) {
  Json chat = Json::object();
  chat[key] = std::move(value);
  Json body = Json::object();
  body["chat"] = std::move(chat);
  return body;
}

// An id, trimmed; none as JSON null, which clears the choice.
Json agentIdValue(const QString& agentId) {
  const QString id = agentId.trimmed();
  return id.isEmpty() ? Json(nullptr) : Json(id.toStdString());
}

}  // namespace

UserSettingsService::UserSettingsService(Clock& clock, UserSettingsDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), client_(createApiHttpClient(clock)) {}

UserSettingsService::~UserSettingsService() = default;

// Trimmed, so a blank id counts as signed out.
QString UserSettingsService::signedInUserId() const { return deps_.currentUserId().trimmed(); }

void UserSettingsService::setValues(UserSettingsValues values) {
  if (values == values_) return;
  values_ = std::move(values);
  Q_EMIT valuesChanged();
}

void UserSettingsService::setLoadState(bool loaded, bool failed) {
  if (loaded == loaded_ && failed == loadFailed_) return;
  loaded_ = loaded;
  loadFailed_ = failed;
  Q_EMIT loadStateChanged();
}

void UserSettingsService::setLoading(bool loading) {
  if (loading == loading_) return;
  loading_ = loading;
  Q_EMIT busyChanged();
}

// Counts overlapping saves and signals only when the count leaves or reaches zero. The clamp
// covers a save still out when clearForSignOut zeroes the count: its later -1 leaves 0, not -1.
void UserSettingsService::addSaving(int delta) {
  const bool before = isSaving();
  saving_ = std::max(0, saving_ + delta);
  if (before != isSaving()) Q_EMIT busyChanged();
}

void UserSettingsService::apply(const Json& body) {
  UserSettingsValues next = UserSettingsValues::fromReply(body);
  // Copied before `next` is moved from, as it is needed after the values are set.
  const QString language = next.preferredLanguage;
  setValues(std::move(next));
  // No language in the reply is no preference: nothing switches and
  // nothing is sent back.
  if (!language.isEmpty()) deps_.syncAppLocaleWithServer(language);
}

void UserSettingsService::resetToDefaults() { setValues({}); }

void UserSettingsService::clearForSignOut() {
  resetToDefaults();
  // Cleared before the waiters resume: an update among them then finds that the user no longer
  // matches and returns false, and a load in flight drops its reply.
  loadedUserId_.clear();
  if (pending_) {
    // Waiters go on; the load's own result is dropped (another user).
    std::shared_ptr<PendingLoad> old = std::exchange(pending_, nullptr);
    old->done = true;
    // The list is swapped out before resuming, because a resumed coroutine may call back into this
    // service.
    for (auto h : std::exchange(old->waiters, {})) h.resume();
  }
  setLoading(false);
  if (saving_ != 0) {
    saving_ = 0;
    Q_EMIT busyChanged();
  }
  setLoadState(false, false);
}

QCoro::Task<> UserSettingsService::load() {
  auto alive = alive_.guard();
  // Remembered for the comparison after the await. A dropped reply also leaves the loading flag
  // alone, since by then it belongs to the sign-out or to the newer load.
  const QString forUser = loadedUserId_;
  setLoading(true);
  const HttpResult reply = co_await client_->send(HttpRequest::get(kUserSettingsPath));
  if (!alive) co_return;
  // A sign-out or another user meanwhile: the reply is not theirs.
  if (loadedUserId_ != forUser) co_return;
  if (isAcceptedReply(reply)) {
    apply(reply.response().data);
    setLoadState(true, false);
  } else {
    diagnosticLog(QStringLiteral("[UserSettingsService][load] ") + replyFailureMessage(reply));
    // A failed load, a forced reload included, falls back to the defaults. With loaded_ false, the
    // next ensureLoaded tries again.
    resetToDefaults();
    setLoadState(false, true);
  }
  setLoading(false);
}

QCoro::Task<> UserSettingsService::runLoad(std::shared_ptr<PendingLoad> pending) {
  auto alive = alive_.guard();
  co_await load();
  if (!alive) co_return;
  pending->done = true;
  // A forced load or another user may have put a newer load in pending_, so only this load's own
  // entry is cleared. Its waiters resume either way; after a sign-out the list is already empty.
  if (pending_ == pending) pending_.reset();
  for (auto h : std::exchange(pending->waiters, {})) h.resume();
}

QCoro::Task<> UserSettingsService::ensureLoaded(bool force) {
  const QString id = signedInUserId();
  if (id.isEmpty()) {
    clearForSignOut();
    co_return;
  }
  // For the same user without force there are three cases: a running load is joined, loaded values
  // are kept, and a failed load is started again. Force skips all of this and sends a new request.
  if (!force && loadedUserId_ == id) {
    if (pending_) {
      Waiting waiting{pending_};
      co_await waiting;
      co_return;
    }
    if (loaded_) co_return;
  }
  if (loadedUserId_ != id) {
    // The new id and the defaults are set before the request goes out, so the previous user's
    // values are not shown during the load.
    loadedUserId_ = id;
    resetToDefaults();
    setLoadState(false, false);
  }
  auto pending = std::make_shared<PendingLoad>();
  pending_ = pending;
  co_await runLoad(pending);
}

QCoro::Task<bool> UserSettingsService::update(Json body, QString tag) {
  auto alive = alive_.guard();
  const QString id = signedInUserId();
  if (id.isEmpty()) co_return false;
  // An edit may come before the first load has finished or after one has failed, so it loads first
  // and then checks again.
  if (loadedUserId_ != id || !loaded_) {
    co_await ensureLoaded(loadedUserId_ != id);
    if (!alive) co_return false;
    // No edits on values that are not the user's.
    if (loadedUserId_ != id || !loaded_) {
      diagnosticLog(tag + QStringLiteral("settings not loaded"));
      co_return false;
    }
  }
  addSaving(1);
  HttpRequest request = HttpRequest::put(kUserSettingsPath, std::move(body));
  const HttpResult reply = co_await client_->send(request);
  if (!alive) co_return false;
  // Taken back before the user check, so that a dropped reply also ends its save.
  addSaving(-1);
  if (loadedUserId_ != id) co_return false;
  if (!isAcceptedReply(reply)) {
    diagnosticLog(tag + replyFailureMessage(reply));
    co_return false;
  }
  // The values come from the server's reply, not from what was sent, and replace the whole set.
  apply(reply.response().data);
  co_return true;
}

QCoro::Task<bool> UserSettingsService::updatePreferredLanguage(QString languageTag) {
  const std::optional<QString> code = normalizeLanguageCode(languageTag);
  // A tag that cannot be normalized is refused without a request. This field sits at the top level
  // of the body, not under "chat".
  if (!code) co_return false;
  Json body = Json::object();
  body["preferred_language"] = code->toStdString();
  co_return co_await update(std::move(body), QStringLiteral("[UserSettingsService][updatePreferredLanguage] "));
}

QCoro::Task<bool> UserSettingsService::updateAllowGroupInvite(bool allow) {
  co_return co_await update(chatBody("allow_group_invite", allow),
                            QStringLiteral("[UserSettingsService][updateAllowGroupInvite] "));
}

QCoro::Task<bool> UserSettingsService::updateFriendAddSetting(int value) {
  // Only 1, 2 and 3 are sent; 0 or 4 returns false with no request.
  if (value < 1 || value > 3) co_return false;
  co_return co_await update(chatBody("friend_add_setting", value),
                            QStringLiteral("[UserSettingsService][updateFriendAddSetting] "));
}

QCoro::Task<bool> UserSettingsService::updateVoiceBrainRealtime(bool realtime) {
  co_return co_await update(chatBody("voice_brain_realtime", realtime),
                            QStringLiteral("[UserSettingsService][updateVoiceBrainRealtime] "));
}

QCoro::Task<bool> UserSettingsService::updateVoiceBrainAgentId(QString agentId) {
  // A blank id goes out as null and clears the choice; " a1 " goes out as "a1".
  co_return co_await update(chatBody("voice_brain_agent_id", agentIdValue(agentId)),
                            QStringLiteral("[UserSettingsService][updateVoiceBrainAgentId] "));
}

QCoro::Task<bool> UserSettingsService::updateVoiceAutoDelegateAgentId(QString agentId) {
  co_return co_await update(chatBody("voice_auto_delegate_agent_id", agentIdValue(agentId)),
                            QStringLiteral("[UserSettingsService][updateVoiceAutoDelegateAgentId] "));
}

QCoro::Task<bool> UserSettingsService::updateAutoDelegateAgentId(QString agentId) {
  // A separate field from voice_auto_delegate_agent_id above: setting one does not send the other.
  co_return co_await update(chatBody("auto_delegate_agent_id", agentIdValue(agentId)),
                            QStringLiteral("[UserSettingsService][updateAutoDelegateAgentId] "));
}

}  // namespace nolu
