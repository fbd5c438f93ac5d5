#pragma once

#include "agents/access/AgentApiPageController.h"

namespace nolu {

// The context file page: the agent's free text, loaded, edited and saved as
// typed (no trimming, line endings kept). Saving is offered only once the
// text came from the server, so a failed load can never send an empty text
// over the stored one; a failed load offers a retry instead.
class AgentContextController : public PageController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the route bindings")
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
  Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
  // The stored text has been read: the editor shows it and may save.
  Q_PROPERTY(bool loaded READ loaded NOTIFY stateChanged)
  Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY stateChanged)
  Q_PROPERTY(bool canSave READ canSave NOTIFY stateChanged)

 public:
  explicit AgentContextController(AgentAccessPageDeps deps, QObject* parent = nullptr);

  void onInit() override;

  QString agentId() const { return agentId_; }
  QString text() const { return text_; }
  void setText(const QString& text);
  bool loading() const { return loading_; }
  bool saving() const { return saving_; }
  bool loaded() const { return loaded_; }
  bool loadFailed() const { return loadFailed_; }
  bool canSave() const { return loaded_ && !loading_ && !saving_; }

  QCoro::Task<> load();
  QCoro::Task<> save();
  Q_INVOKABLE void retry() { load(); }
  Q_INVOKABLE void saveText() { save(); }

 Q_SIGNALS:
  void textChanged();
  void stateChanged();
  // The editor took the stored text (the page puts the cursor at its end).
  void textLoaded();

 private:
  void setState(bool loading, bool saving, bool loaded, bool loadFailed);

  AgentAccessPageDeps deps_;
  QString agentId_;
  QString text_;
  bool loading_ = false;
  bool saving_ = false;
  bool loaded_ = false;
  bool loadFailed_ = false;
};

}  // namespace nolu
