#pragma once

#include "calls/controller/CallController.h"
#include "calls/screens/CallAgents.h"
#include "calls/screens/CallDialogs.h"
#include "calls/screens/CallScreenRules.h"
#include "core/wiring/Callback.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantList>
#include <functional>

namespace nolu {

// What the call screens show and do, read from the call controller: the
// screens keep no call state of their own and run every action here. Every
// command goes out through the IM link's authenticated sender.
class CallView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the call assembly")
  Q_PROPERTY(bool hasCall READ hasCall NOTIFY changed)
  Q_PROPERTY(bool ringing READ ringing NOTIFY changed)
  Q_PROPERTY(QString peerName READ peerName NOTIFY changed)
  // "none", "full" (the overlay), "card" (a call to an agent), "bar" (minimised)
  Q_PROPERTY(QString layout READ layout NOTIFY changed)
  Q_PROPERTY(bool muted READ muted NOTIFY changed)
  Q_PROPERTY(bool speakerOn READ speakerOn NOTIFY changed)
  Q_PROPERTY(bool showMute READ showMute NOTIFY changed)
  Q_PROPERTY(bool showSpeaker READ showSpeaker NOTIFY changed)
  Q_PROPERTY(bool showLeave READ showLeave NOTIFY changed)
  Q_PROPERTY(bool showModeSwitcher READ showModeSwitcher NOTIFY changed)
  Q_PROPERTY(int mode READ mode NOTIFY changed)
  // "", "standby", "listening", "joined", "takeover", "aiAnswering"
  Q_PROPERTY(QString statusKind READ statusKind NOTIFY changed)
  Q_PROPERTY(QString statusTextKey READ statusTextKey NOTIFY changed)
  Q_PROPERTY(QString statusSuffix READ statusSuffix NOTIFY changed)
  Q_PROPERTY(bool statusHint READ statusHint NOTIFY changed)
  // "queued", "connecting", "clock"
  Q_PROPERTY(QString lineKind READ lineKind NOTIFY changed)
  Q_PROPERTY(int queuePosition READ queuePosition NOTIFY changed)
  Q_PROPERTY(QString connectingTextKey READ connectingTextKey NOTIFY changed)
  Q_PROPERTY(bool incomingShown READ incomingShown NOTIFY changed)
  Q_PROPERTY(bool pickerShown READ pickerShown NOTIFY changed)
  // The agents able to answer: {id, name, introduction, avatarUrl}.
  Q_PROPERTY(QVariantList voiceAgents READ voiceAgents NOTIFY agentsChanged)

 public:
  // send: the IM link's authenticated sender of every call command.
  CallView(CallController& controller, CallDialogs& dialogs, CallAgents& agents, Callback<bool(const Json&)> send,
           Callback<void()> openVoiceAgentCreation, QObject* parent = nullptr);

  bool hasCall() const { return controller_.hasCurrentCall(); }
  bool ringing() const;
  QString peerName() const;
  QString layout() const;
  bool muted() const { return controller_.isMuted(); }
  bool speakerOn() const { return controller_.isSpeakerOn(); }
  bool showMute() const { return controls().mute; }
  bool showSpeaker() const { return controls().speaker; }
  bool showLeave() const { return controls().leave; }
  bool showModeSwitcher() const { return controls().modeSwitcher; }
  int mode() const { return int(controller_.currentCallMode()); }
  QString statusKind() const;
  QString statusTextKey() const { return chip().textKey; }
  QString statusSuffix() const { return chip().suffix; }
  bool statusHint() const { return chip().hint; }
  QString lineKind() const;
  int queuePosition() const;
  QString connectingTextKey() const;
  bool incomingShown() const { return dialogs_.incomingShown(); }
  bool pickerShown() const { return dialogs_.pickerShown(); }
  QVariantList voiceAgents() const;

  // The connected time, "mm:ss" (the views ask once a second).
  Q_INVOKABLE QString clockText() const;

  Q_INVOKABLE void minimize() { controller_.minimize(); }
  Q_INVOKABLE void restore() { controller_.restore(); }
  Q_INVOKABLE void toggleMute() { controller_.toggleMute(); }
  Q_INVOKABLE void toggleSpeaker() { controller_.toggleSpeaker(); }
  Q_INVOKABLE void leave() { controller_.leaveCall(send_); }
  Q_INVOKABLE void hangUp() { controller_.hangUp(send_); }
  Q_INVOKABLE void switchMode(int mode);

  // The incoming call view: its close, reject and answer; answering with an
  // agent closes it and opens the picker.
  Q_INVOKABLE void dismissIncoming();
  Q_INVOKABLE void reject();
  Q_INVOKABLE void answer();
  Q_INVOKABLE void chooseAgentToAnswer();
  // The picker: an agent answers, the picker closes, or leads to a new voice
  // agent (closing only itself).
  Q_INVOKABLE void answerWithAgent(const QString& agentId, const QString& agentName);
  // Closed without a choice: a call that still rings gets its view back
  // (it could not be answered otherwise).
  Q_INVOKABLE void closePicker();
  Q_INVOKABLE void createVoiceAgent();

 Q_SIGNALS:
  void changed();
  void agentsChanged();

 private:
  CallControls controls() const;
  CallStatusChip chip() const;

  CallController& controller_;
  CallDialogs& dialogs_;
  CallAgents& agents_;
  Callback<bool(const Json&)> send_;
  Callback<void()> openVoiceAgentCreation_;
  AliveFlag alive_;
};

}  // namespace nolu
