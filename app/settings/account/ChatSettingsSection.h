#pragma once

#include <QtQml/qqmlregistration.h>
#include "core/AppEnums.h"
#include "core/Liveness.h"
#include "core/prefs/ChatBackgroundService.h"
#include "core/prefs/ChatFontSizeService.h"
#include "core/prefs/FeatureFlagService.h"
#include "core/wiring/Callback.h"
#include "core/wiring/Ref.h"
#include "sessions/records/AgentModel.h"
#include "settings/account/ChatSettingsRules.h"
#include "settings/account/SettingsAgentSource.h"
#include "settings/user/UserSettingsService.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <vector>

namespace nolu {

struct ChatSettingsDeps {
  Ref<UserSettingsService> settings;
  Ref<SettingsAgentSource> agents;
  Ref<FeatureFlagService> flags;
  Ref<ChatFontSizeService> fontSize;
  Ref<ChatBackgroundService> background;
  Callback<QCoro::Task<ChatBackgroundUploadResult>()> uploadBackground;
  Callback<void(const QString& text, bool error)> toast;
  Callback<QCoro::Task<bool>(QString title, QString message)> confirm;
};

// What a choice in the section came to.
enum class ChatSettingOutcome {
  saved,      // the server (or the local store) took it
  unchanged,  // equal to the stored value: nothing sent
  failed,     // refused or not reachable: the toast says so
  declined,   // the confirmation was declined
  notLoaded,  // the settings are not loaded: no edit
};

// The chat settings card of the settings page: one row per preference, each
// value read from the services, each change sent through them. The sheets
// close (`closeSheet`) only after a change was taken.
class ChatSettingsSection : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the settings page")
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
  Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY changed)
  Q_PROPERTY(bool showVoiceDefaultAgent READ showVoiceDefaultAgent NOTIFY changed)
  Q_PROPERTY(bool showVoiceBrain READ showVoiceBrain NOTIFY changed)
  Q_PROPERTY(bool showVoiceBrainRealtime READ showVoiceBrainRealtime NOTIFY changed)
  Q_PROPERTY(bool voiceBrainRealtime READ voiceBrainRealtime NOTIFY changed)
  Q_PROPERTY(QString defaultAgentName READ defaultAgentName NOTIFY changed)
  Q_PROPERTY(QString voiceDefaultAgentName READ voiceDefaultAgentName NOTIFY changed)
  Q_PROPERTY(QString voiceBrainName READ voiceBrainName NOTIFY changed)
  Q_PROPERTY(QString friendAddKey READ friendAddKey NOTIFY changed)
  Q_PROPERTY(QString allowGroupInviteKey READ allowGroupInviteKey NOTIFY changed)
  Q_PROPERTY(bool hasFontSize READ hasFontSize CONSTANT)
  Q_PROPERTY(QString fontSizeKey READ fontSizeKey NOTIFY changed)
  Q_PROPERTY(bool hasBackground READ hasBackground CONSTANT)
  Q_PROPERTY(bool backgroundUploading READ backgroundUploading NOTIFY changed)
  Q_PROPERTY(bool backgroundHasImage READ backgroundHasImage NOTIFY changed)
  Q_PROPERTY(QColor backgroundColor READ backgroundColor NOTIFY changed)
  Q_PROPERTY(QString backgroundHex READ backgroundHex NOTIFY changed)

 public:
  explicit ChatSettingsSection(ChatSettingsDeps deps, QObject* parent = nullptr);

  bool busy() const;
  bool loaded() const;
  bool loadFailed() const;
  bool showVoiceDefaultAgent() const;
  bool showVoiceBrain() const;
  bool showVoiceBrainRealtime() const;
  bool voiceBrainRealtime() const;
  QString defaultAgentName() const { return selectedName(AgentPicker::defaultAgent); }
  QString voiceDefaultAgentName() const { return selectedName(AgentPicker::voiceDefaultAgent); }
  QString voiceBrainName() const { return selectedName(AgentPicker::voiceBrain); }
  QString friendAddKey() const;
  QString allowGroupInviteKey() const;
  bool hasFontSize() const { return true; }
  QString fontSizeKey() const;
  bool hasBackground() const { return true; }
  bool backgroundUploading() const;
  bool backgroundHasImage() const;
  QColor backgroundColor() const;
  QString backgroundHex() const { return colorHexLabel(backgroundColor().rgba()); }

  // The agents a picker offers now and its selection ("" for none).
  std::vector<AgentModel> offered(AgentPicker picker) const;
  QString selection(AgentPicker picker) const;
  // [{id, name, checked}] for a picker (0 default, 1 voice default, 2 voice
  // brain); the none option is not listed (see selectionOf).
  Q_INVOKABLE QVariantList agentOptions(int picker) const;
  Q_INVOKABLE QString selectionOf(int picker) const { return selection(AgentPicker(picker)); }
  // [{value, textKey, checked}]
  Q_INVOKABLE QVariantList friendAddOptions() const;
  Q_INVOKABLE QVariantList allowGroupInviteOptions() const;
  Q_INVOKABLE QVariantList fontSizeOptions() const;
  // [{color, checked, markColor}]
  Q_INVOKABLE QVariantList backgroundSwatches() const;

  // The choices; each closes its sheet once the change was taken.
  Q_INVOKABLE void chooseAgent(int picker, const QString& agentId) { pickAgent(AgentPicker(picker), agentId); }
  Q_INVOKABLE void chooseFriendAdd(int value) { pickFriendAdd(value); }
  Q_INVOKABLE void chooseAllowGroupInvite(bool allow) { pickAllowGroupInvite(allow); }
  Q_INVOKABLE void setVoiceBrainRealtime(bool realtime) { pickVoiceBrainRealtime(realtime); }
  Q_INVOKABLE void chooseFontSize(int level);
  Q_INVOKABLE void chooseBackgroundColor(const QColor& color);
  Q_INVOKABLE void resetBackground();
  Q_INVOKABLE void uploadBackground() { runUploadBackground(); }
  Q_INVOKABLE void retryLoad();

  QCoro::Task<ChatSettingOutcome> pickAgent(AgentPicker picker, QString agentId);
  QCoro::Task<ChatSettingOutcome> pickFriendAdd(int value);
  QCoro::Task<ChatSettingOutcome> pickAllowGroupInvite(bool allow);
  QCoro::Task<ChatSettingOutcome> pickVoiceBrainRealtime(bool realtime);
  QCoro::Task<ChatBackgroundUploadResult> runUploadBackground();

 Q_SIGNALS:
  void changed();
  // The open sheet of this kind ("agent", "friendAdd", "allowGroupInvite",
  // "fontSize", "background", "colour") is done.
  void closeSheet(const QString& sheet);

 private:
  QString selectedName(AgentPicker picker) const;
  QString storedId(AgentPicker picker) const;
  bool flagOn(const char* flag) const;
  void toast(const char* key, bool error = true);
  ChatSettingOutcome finish(bool accepted, const char* failureKey, const QString& sheet);

  ChatSettingsDeps deps_;
  AliveFlag alive_;
};

}  // namespace nolu
