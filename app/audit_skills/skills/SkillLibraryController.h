#pragma once

#include "core/Liveness.h"
#include "core/http/ApiClientDefaults.h"
#include "core/json/Json.h"
#include "core/wiring/Callback.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <optional>

namespace nolu {

class Clock;

// One skill of the account's library: a named text with a version.
struct SkillRecord {
  QString id;
  QString name;
  QString ownerId;
  QString content;
  qint64 version = 1;
  std::optional<QString> digest;
  std::optional<qint64> updatedAt;

  // Built-in skills (owner "0") are read only.
  bool builtIn() const { return ownerId == u"0"; }
  bool operator==(const SkillRecord&) const = default;
};

SkillRecord skillRecordOf(const Json& object);
// The path of one skill: the id percent-encoded into a single segment.
QString skillPath(const QString& id, const char* tail = "");

class SkillLibraryController;

// The editor of one skill (none: a new one): its fields are filled once
// when it opens; saving creates or updates and, on success, closes it.
class SkillEditorState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("opened by the skill library")
  Q_PROPERTY(bool isNew READ isNew CONSTANT)
  Q_PROPERTY(bool readOnly READ readOnly CONSTANT)
  Q_PROPERTY(QString name READ name CONSTANT)
  Q_PROPERTY(QString content READ content CONSTANT)
  Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)

 public:
  SkillEditorState(SkillLibraryController& library, std::optional<SkillRecord> record, QObject* parent = nullptr);

  bool isNew() const { return !record_; }
  bool readOnly() const { return record_ && record_->builtIn(); }
  QString name() const { return record_ ? record_->name : QString(); }
  QString content() const { return record_ ? record_->content : QString(); }
  bool saving() const { return saving_; }

  // The name is sent trimmed, the content as typed; a blank name or
  // content does nothing.
  Q_INVOKABLE void save(const QString& name, const QString& content);
  QCoro::Task<> runSave(QString name, QString content);

 Q_SIGNALS:
  void savingChanged();
  void saved();
  void failed(const QString& text);

 private:
  SkillLibraryController& library_;
  std::optional<SkillRecord> record_;
  bool saving_ = false;
  AliveFlag alive_;
};

// The account's skill library over REST: the list, one skill's content,
// create, update and delete (each change reloads the list). A reply counts
// only when it is HTTP 2xx with an object body whose `code` is 0; the
// client's refresh-and-retry handles an expired sign-in.
class SkillLibraryController : public ApiServiceBase {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the settings page")
  // {id, name, version, builtIn} in reply order.
  Q_PROPERTY(QVariantList skills READ skillRows NOTIFY skillsChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  // The editor open now; null when none.
  Q_PROPERTY(QObject* editor READ editor NOTIFY editorChanged)

 public:
  // confirm: asks before a delete (title, message, confirm and cancel
  // labels; destructive); true when confirmed.
  using Confirm =
      Callback<QCoro::Task<bool>(QString title, QString message, QString confirmLabel, QString cancelLabel)>;
  SkillLibraryController(Clock& clock, Confirm confirm, QObject* parent = nullptr);
  ~SkillLibraryController() override;

  const QList<SkillRecord>& skills() const { return skills_; }
  QVariantList skillRows() const;
  bool loading() const { return loading_; }
  QObject* editor() const { return editor_.data(); }

  QCoro::Task<bool> fetchSkills();
  QCoro::Task<std::optional<SkillRecord>> fetchSkillContent(QString id);
  QCoro::Task<bool> createSkill(QString name, QString content);
  QCoro::Task<bool> updateSkill(QString id, QString name, QString content);
  QCoro::Task<bool> deleteSkill(QString id);

  Q_INVOKABLE void reload();
  // Opens the editor of a listed skill (its content fetched first when the
  // list left it out), or of a new one with index -1.
  Q_INVOKABLE void openEditor(int index);
  Q_INVOKABLE void closeEditor();
  // Deletes a skill of the user's own after asking.
  Q_INVOKABLE void deleteAt(int index);
  QCoro::Task<> runOpenEditor(int index);
  QCoro::Task<> runDelete(QString id, QString name);

 Q_SIGNALS:
  void skillsChanged();
  void loadingChanged();
  void editorChanged();
  // A change failed ("skill_library_op_failed").
  void failed(const QString& text);

 private:
  QCoro::Task<bool> runAndReload(HttpRequest request);
  void setLoading(bool on);

  Confirm confirm_;
  QList<SkillRecord> skills_;
  bool loading_ = false;
  int fetches_ = 0;
  QPointer<SkillEditorState> editor_;
  AliveFlag alive_;
};

}  // namespace nolu
