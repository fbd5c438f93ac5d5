/*
 * Presents the chat preferences to QML and carries out the choices made there. Getters read the
 * services afresh, and one relay turns the services' signals into a single changed signal that
 * refreshes the bound properties. Server-backed choices run as coroutines: they refuse while the
 * settings are busy or not loaded, await the update, check that the section still exists, and end
 * in a shared step that shows a toast or closes the sheet. Font size, colour and reset act on
 * their local services at once. The picker and colour rules come from the shared rule functions.
 */
#include "settings/account/ChatSettingsSection.h"

#include "core/i18n/Translations.h"
#include "core/prefs/ChatBackgroundService.h"
#include "core/prefs/ChatFontSizeService.h"
#include "core/prefs/FeatureFlagService.h"
#include "settings/user/UserSettingsService.h"

namespace nolu {

// Any source signal re-emits changed, which is the notify signal of all the non-constant
// properties, so one change makes QML read them all again. A new property backed by another
// service needs its own connection here. The deps parameter is already moved from, hence deps_.
ChatSettingsSection::ChatSettingsSection(ChatSettingsDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {
  auto relay = [this] { Q_EMIT changed(); };
  connect(&deps_.agents.get(), &SettingsAgentSource::agentsChanged, this, relay);
  {
    connect(&deps_.settings.get(), &UserSettingsService::valuesChanged, this, relay);
    connect(&deps_.settings.get(), &UserSettingsService::busyChanged, this, relay);
    connect(&deps_.settings.get(), &UserSettingsService::loadStateChanged, this, relay);
  }
  connect(&deps_.flags.get(), &FeatureFlagService::flagsChanged, this, relay);
  connect(&deps_.fontSize.get(), &ChatFontSizeService::levelChanged, this, relay);
  {
    connect(&deps_.background.get(), &ChatBackgroundService::styleChanged, this, relay);
    connect(&deps_.background.get(), &ChatBackgroundService::uploadingChanged, this, relay);
  }
}

// Covers loading as well as saving; the pick coroutines test it before isLoaded, so a choice made
// during the first load comes back as failed, not notLoaded.
bool ChatSettingsSection::busy() const { return deps_.settings->isLoading() || deps_.settings->isSaving(); }
bool ChatSettingsSection::loaded() const { return deps_.settings->isLoaded(); }
// An earlier failure is hidden while another load runs, so a retry does not show the error next to
// its own progress.
bool ChatSettingsSection::loadFailed() const { return deps_.settings->loadFailed() && !deps_.settings->isLoading(); }

bool ChatSettingsSection::flagOn(const char* flag) const { return deps_.flags->isEnabled(QString::fromLatin1(flag)); }

bool ChatSettingsSection::showVoiceDefaultAgent() const { return flagOn("voice_delegate"); }
bool ChatSettingsSection::showVoiceBrain() const { return flagOn("voice_brain"); }
// Needs the voice brain flag and a non-blank stored id. The stored id is tested, not the
// selection, so the row also shows when that agent is not among those offered.
bool ChatSettingsSection::showVoiceBrainRealtime() const {
  return showVoiceBrain() && !deps_.settings->voiceBrainAgentId().trimmed().isEmpty();
}
bool ChatSettingsSection::voiceBrainRealtime() const { return deps_.settings->voiceBrainRealtime(); }

// Returns the raw value; trimming is left to pickerSelection.
QString ChatSettingsSection::storedId(AgentPicker picker) const {
  switch (picker) {
    case AgentPicker::defaultAgent:
      return deps_.settings->autoDelegateAgentId();
    case AgentPicker::voiceDefaultAgent:
      return deps_.settings->voiceAutoDelegateAgentId();
    case AgentPicker::voiceBrain:
      return deps_.settings->voiceBrainAgentId();
  }
  // Reached when an integer from QML was cast to a picker outside the three, for example 7; the
  // selection is then empty.
  return {};
}

std::vector<AgentModel> ChatSettingsSection::offered(AgentPicker picker) const {
  return offeredAgents(deps_.agents->allAgentsDeduped(), picker);
}

// Empty both when nothing is stored and when the stored agent is not offered now, for instance
// because its status is no longer 1.
QString ChatSettingsSection::selection(AgentPicker picker) const {
  return pickerSelection(storedId(picker), offered(picker));
}

// Resolves through selection, so the name shown always belongs to an agent the picker currently
// offers.
QString ChatSettingsSection::selectedName(AgentPicker picker) const {
  const QString id = selection(picker);
  if (id.isEmpty()) return {};
  for (const AgentModel& a : offered(picker))
    if (a.id == id) return a.agent_name;
  return {};
}

QString ChatSettingsSection::friendAddKey() const {
  return QString::fromLatin1(friendAddSettingTextKey(deps_.settings->friendAddSetting()));
}

QString ChatSettingsSection::allowGroupInviteKey() const {
  const bool allow = deps_.settings->allowGroupInvite();
  return QString::fromLatin1(allow ? textKey("settings_chat_allow_group_invite_allow")
                                   : textKey("settings_chat_allow_group_invite_reject"));
}

namespace {
// Medium shares the default branch, so an unexpected level also reads as medium.
const char* fontSizeKeyOf(ChatFontSizeLevel level) {
  switch (level) {
    case ChatFontSizeLevel::small:
      return textKey("settings_font_size_small");
    case ChatFontSizeLevel::large:
      return textKey("settings_font_size_large");
    default:
      return textKey("settings_font_size_medium");
  }
}
}  // namespace

QString ChatSettingsSection::fontSizeKey() const { return QString::fromLatin1(fontSizeKeyOf(deps_.fontSize->level())); }

bool ChatSettingsSection::backgroundUploading() const { return deps_.background->uploading(); }
// An address made only of whitespace counts as no image.
bool ChatSettingsSection::backgroundHasImage() const { return !deps_.background->imageUrl().trimmed().isEmpty(); }
QColor ChatSettingsSection::backgroundColor() const { return deps_.background->color(); }

QVariantList ChatSettingsSection::agentOptions(int picker) const {
  const AgentPicker p = AgentPicker(picker);
  const QString selected = selection(p);
  QVariantList out;
  for (const AgentModel& a : offered(p)) {
    // The empty test keeps an agent with a blank id from being checked when there is no selection.
    out << QVariantMap{{QStringLiteral("id"), a.id},
                       {QStringLiteral("name"), a.agent_name},
                       {QStringLiteral("checked"), !selected.isEmpty() && a.id == selected}};
  }
  return out;
}

QVariantList ChatSettingsSection::friendAddOptions() const {
  const int current = deps_.settings->friendAddSetting();
  QVariantList out;
  for (int v = 1; v <= 3; ++v)
    out << QVariantMap{{QStringLiteral("value"), v},
                       {QStringLiteral("textKey"), QString::fromLatin1(friendAddSettingTextKey(v))},
                       {QStringLiteral("checked"), v == current}};
  return out;
}

// The two rows take opposite checked values from one read, so exactly one is checked.
QVariantList ChatSettingsSection::allowGroupInviteOptions() const {
  const bool allow = deps_.settings->allowGroupInvite();
  return {QVariantMap{{QStringLiteral("value"), true},
                      {QStringLiteral("textKey"), QStringLiteral("settings_chat_allow_group_invite_allow")},
                      {QStringLiteral("checked"), allow}},
          QVariantMap{{QStringLiteral("value"), false},
                      {QStringLiteral("textKey"), QStringLiteral("settings_chat_allow_group_invite_reject")},
                      {QStringLiteral("checked"), !allow}}};
}

// The value is the level as an integer, the form chooseFontSize takes back.
QVariantList ChatSettingsSection::fontSizeOptions() const {
  QVariantList out;
  for (ChatFontSizeLevel level : {ChatFontSizeLevel::small, ChatFontSizeLevel::medium, ChatFontSizeLevel::large})
    out << QVariantMap{{QStringLiteral("value"), int(level)},
                       {QStringLiteral("textKey"), QString::fromLatin1(fontSizeKeyOf(level))},
                       {QStringLiteral("checked"), deps_.fontSize->level() == level}};
  return out;
}

QVariantList ChatSettingsSection::backgroundSwatches() const {
  // Compared with alpha included, so a current colour outside the palette, or a palette colour
  // with another alpha, leaves every swatch unchecked.
  const QRgb current = backgroundColor().rgba();
  QVariantList out;
  for (QRgb c : chatBackgroundPalette())
    out << QVariantMap{{QStringLiteral("color"), QColor::fromRgba(c)},
                       {QStringLiteral("checked"), c == current},
                       {QStringLiteral("markColor"), QColor::fromRgba(pickBrightnessColor(c))}};
  return out;
}

void ChatSettingsSection::toast(const char* key, bool error) { deps_.toast(i18n(key), error); }

// Common end of the server-backed choices. A refused change shows the toast and leaves the sheet
// open, so the user can choose again; an empty sheet name means there is no sheet to close.
ChatSettingOutcome ChatSettingsSection::finish(bool accepted, const char* failureKey, const QString& sheet) {
  if (!accepted) {
    toast(failureKey);
    return ChatSettingOutcome::failed;
  }
  if (!sheet.isEmpty()) Q_EMIT closeSheet(sheet);
  return ChatSettingOutcome::saved;
}

// Saves an agent for one of the three pickers; an empty id clears the choice. Only the default
// agent compares with the current selection and asks for confirmation, so its path has two awaits
// and the voice paths have one.
QCoro::Task<ChatSettingOutcome> ChatSettingsSection::pickAgent(AgentPicker picker, QString agentId) {
  // A QPointer, because the confirmation can stay open long enough for the service to be destroyed
  // before the update is sent.
  QPointer<UserSettingsService> settings = &deps_.settings.get();
  if (!settings || busy()) co_return ChatSettingOutcome::failed;
  if (!settings->isLoaded()) co_return ChatSettingOutcome::notLoaded;
  // Taken before the first suspension; afterwards it tells whether this section still exists.
  auto alive = alive_.guard();
  const QString chosen = agentId.trimmed();
  if (picker == AgentPicker::defaultAgent) {
    // Choosing the current agent again closes the sheet without a question or a request.
    if (chosen == selection(picker)) {
      Q_EMIT closeSheet(QStringLiteral("agent"));
      co_return ChatSettingOutcome::unchanged;
    }
    // Clearing the default agent skips the confirmation.
    if (!chosen.isEmpty()) {
      const bool yes =
          co_await deps_.confirm(i18n("common_confirm"), i18n("settings_chat_default_agent_confirm_message"));
      // Tested before the answer is used: a yes must not lead to an update through a service that
      // is gone, nor go on for a destroyed section.
      if (!alive || !settings) co_return ChatSettingOutcome::declined;
      if (!yes) co_return ChatSettingOutcome::declined;
    }
    const bool ok = co_await settings->updateAutoDelegateAgentId(chosen);
    if (!alive) co_return ChatSettingOutcome::failed;
    co_return finish(ok, textKey("settings_chat_default_agent_save_failed"), QStringLiteral("agent"));
  }
  // The voice pickers save straight away; they differ only in the update called and the failure
  // text.
  const bool voiceDefault = picker == AgentPicker::voiceDefaultAgent;
  bool ok = false;
  if (voiceDefault) {
    ok = co_await settings->updateVoiceAutoDelegateAgentId(chosen);
  } else {
    ok = co_await settings->updateVoiceBrainAgentId(chosen);
  }
  // finish emits signals and uses deps_, so it must not run once the section is destroyed. The
  // caller then gets failed even if the server accepted the change.
  if (!alive) co_return ChatSettingOutcome::failed;
  co_return finish(ok,
                   voiceDefault ? textKey("settings_chat_voice_default_agent_save_failed")
                                : textKey("settings_chat_voice_brain_save_failed"),
                   QStringLiteral("agent"));
}

// Sends the value as given, without a range check; re-choosing the stored value only closes the
// sheet.
QCoro::Task<ChatSettingOutcome> ChatSettingsSection::pickFriendAdd(int value) {
  QPointer<UserSettingsService> settings = &deps_.settings.get();
  if (!settings || busy()) co_return ChatSettingOutcome::failed;
  if (!settings->isLoaded()) co_return ChatSettingOutcome::notLoaded;
  if (value == settings->friendAddSetting()) {
    Q_EMIT closeSheet(QStringLiteral("friendAdd"));
    co_return ChatSettingOutcome::unchanged;
  }
  auto alive = alive_.guard();
  const bool ok = co_await settings->updateFriendAddSetting(value);
  if (!alive) co_return ChatSettingOutcome::failed;
  co_return finish(ok, textKey("settings_chat_friend_add_save_failed"), QStringLiteral("friendAdd"));
}

QCoro::Task<ChatSettingOutcome> ChatSettingsSection::pickAllowGroupInvite(bool allow) {
  QPointer<UserSettingsService> settings = &deps_.settings.get();
  if (!settings || busy()) co_return ChatSettingOutcome::failed;
  if (!settings->isLoaded()) co_return ChatSettingOutcome::notLoaded;
  if (allow == settings->allowGroupInvite()) {
    Q_EMIT closeSheet(QStringLiteral("allowGroupInvite"));
    co_return ChatSettingOutcome::unchanged;
  }
  // The checks above never suspend, so the guard is needed only from here on.
  auto alive = alive_.guard();
  const bool ok = co_await settings->updateAllowGroupInvite(allow);
  if (!alive) co_return ChatSettingOutcome::failed;
  co_return finish(ok, textKey("settings_chat_allow_group_invite_save_failed"), QStringLiteral("allowGroupInvite"));
}

// Belongs to a switch rather than a sheet, so finish gets an empty sheet name. It sends the value
// without comparing it with the stored one.
QCoro::Task<ChatSettingOutcome> ChatSettingsSection::pickVoiceBrainRealtime(bool realtime) {
  QPointer<UserSettingsService> settings = &deps_.settings.get();
  if (!settings || busy()) co_return ChatSettingOutcome::failed;
  if (!settings->isLoaded()) co_return ChatSettingOutcome::notLoaded;
  auto alive = alive_.guard();
  const bool ok = co_await settings->updateVoiceBrainRealtime(realtime);
  // Must come before the emit below, which already uses this object.
  if (!alive) co_return ChatSettingOutcome::failed;
  // The switch shows the stored value again either way.
  Q_EMIT changed();
  co_return finish(ok, textKey("settings_chat_voice_brain_realtime_save_failed"), QString());
}

void ChatSettingsSection::chooseFontSize(int level) {
  // Clamped before the cast, so a value from QML cannot form a level outside 0 to 2: -1 becomes 0
  // and 7 becomes 2.
  deps_.fontSize->setLevel(ChatFontSizeLevel(std::clamp(level, 0, 2)));
  Q_EMIT closeSheet(QStringLiteral("fontSize"));
}

void ChatSettingsSection::chooseBackgroundColor(const QColor& color) {
  // Ignored during an upload, with no toast, and the sheet stays open.
  if (deps_.background->uploading()) return;
  deps_.background->setColor(color);
  Q_EMIT closeSheet(QStringLiteral("colour"));
}

void ChatSettingsSection::resetBackground() {
  // A running upload stores its image address when it succeeds, which would undo a reset made in
  // the meantime.
  if (deps_.background->uploading()) return;
  deps_.background->resetToDefault();
  Q_EMIT closeSheet(QStringLiteral("background"));
}

// A cancelled pick shows no toast. If the section goes away during the upload, the result is still
// returned but nothing is shown.
QCoro::Task<ChatBackgroundUploadResult> ChatSettingsSection::runUploadBackground() {
  auto alive = alive_.guard();
  const ChatBackgroundUploadResult result = co_await deps_.uploadBackground();
  if (!alive) co_return result;
  if (result == ChatBackgroundUploadResult::success) toast(textKey("settings_chat_background_upload_success"), false);
  if (result == ChatBackgroundUploadResult::failed) toast(textKey("settings_chat_background_upload_failed"));
  co_return result;
}

void ChatSettingsSection::retryLoad() { deps_.settings->retryLoad(); }

}  // namespace nolu
