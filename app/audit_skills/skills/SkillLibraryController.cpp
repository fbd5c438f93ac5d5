/*
 * Reads and changes the account's skills over HTTP, keeps the last good list in skills_, and runs
 * the editor and the delete question on top of it. Replies pass through okEnvelopeData before
 * their data is used, and create, update and delete share runAndReload, which fetches the list
 * again after a success. The editor saves through a reference to the controller, so the
 * controller's destructor deletes the open editor. Coroutines that touch members after a wait take
 * a liveness guard first and check it on resuming.
 */
#include "audit_skills/skills/SkillLibraryController.h"

#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"

#include <QQmlEngine>
#include <QUrl>

namespace nolu {
namespace {

// A reply the library counts: HTTP 2xx (the client's own failures and
// non-2xx statuses are failures) with an object body naming `code` 0.
const Json* okEnvelopeData(const HttpResult& result) {
  // Keeps two cases apart: a null pointer is a failure, while a pointer to kNull is a success that
  // carried no `data`. Otherwise the pointer leads into `result`, so it may be used only while
  // that result lives.
  static const Json kNull;
  if (!result.ok()) return nullptr;
  const HttpResponse& response = result.response();
  if (response.statusCode < 200 || response.statusCode > 299 || !response.data.is_object()) return nullptr;
  const auto code = response.data.find("code");
  if (code == response.data.end() || readJsonIntValue(*code) != 0) return nullptr;
  const auto data = response.data.find("data");
  return data == response.data.end() ? &kNull : &*data;
}

// Takes integers and decimal strings: " 12 " gives 12, while "1.5", an empty string and a
// fractional number give nothing.
std::optional<qint64> decimalOf(const Json& value) {
  if (value.is_number_integer() || value.is_number_unsigned()) return readJsonIntValue(value);
  if (!value.is_string()) return std::nullopt;
  bool ok = false;
  const qint64 n = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok, 10);
  return ok ? std::optional<qint64>(n) : std::nullopt;
}

QString opFailedText() { return i18n("skill_library_op_failed"); }

}  // namespace

SkillRecord skillRecordOf(const Json& o) {
  SkillRecord r;
  r.id = jsonTextOrEmpty(jsonField(o, "id"));
  r.name = jsonTextOrEmpty(jsonField(o, "name"));
  r.ownerId = jsonTextOrEmpty(jsonField(o, "owner_id"));
  // Content that is missing or not a string becomes an empty text, and that is what makes
  // runOpenEditor fetch it.
  r.content = jsonField(o, "content").is_string() ? QString::fromStdString(o["content"].get<std::string>()) : QString();
  r.version = decimalOf(jsonField(o, "version")).value_or(1);
  // Only a string sets the digest, so "no digest" stays distinct from an empty one.
  if (const Json& digest = jsonField(o, "digest"); digest.is_string())
    r.digest = QString::fromStdString(digest.get<std::string>());
  r.updatedAt = decimalOf(jsonField(o, "updated_at"));
  return r;
}

// Encoding turns a slash into %2F, so id "a/b" with tail "/content" gives "/skills/a%2Fb/content"
// and cannot add a path segment.
QString skillPath(const QString& id, const char* tail) {
  return QStringLiteral("/skills/") + QString::fromLatin1(QUrl::toPercentEncoding(id)) + QLatin1String(tail);
}

// ---- the editor ----

SkillEditorState::SkillEditorState(SkillLibraryController& library, std::optional<SkillRecord> record, QObject* parent)
    : QObject(parent), library_(library), record_(std::move(record)) {}

// A second save during a running one is dropped; otherwise a double click on a new skill could
// create it twice.
void SkillEditorState::save(const QString& name, const QString& content) {
  if (saving_ || readOnly()) return;
  runSave(name, content);
}

QCoro::Task<> SkillEditorState::runSave(QString name, QString content) {
  const QString trimmed = name.trimmed();
  // Checked before saving_ is set, so a blank field causes no signals.
  if (trimmed.isEmpty() || content.trimmed().isEmpty()) co_return;
  const LivenessGuard alive = alive_.guard();
  saving_ = true;
  Q_EMIT savingChanged();
  // The library's task ends only after its list reload, so `saving` stays true until the list has
  // been fetched again too.
  auto asking = record_ ? library_.updateSkill(record_->id, trimmed, content) : library_.createSkill(trimmed, content);
  const bool ok = co_await std::move(asking);
  // The editor may have been closed and deleted during the wait; from here on members and signals
  // may be used only if it lives.
  if (!alive) co_return;
  saving_ = false;
  Q_EMIT savingChanged();
  if (ok)
    Q_EMIT saved();
  else
    Q_EMIT failed(opFailedText());
}

// ---- the library ----

SkillLibraryController::SkillLibraryController(Clock& clock, Confirm confirm, QObject* parent)
    : ApiServiceBase(clock, parent), confirm_(std::move(confirm)) {}

// The flag is cleared first, so coroutines that resume later stop at their guard. The editor is
// deleted at once, not with deleteLater, because it holds a reference to this object.
SkillLibraryController::~SkillLibraryController() {
  alive_.invalidate();
  delete editor_.data();
}

QVariantList SkillLibraryController::skillRows() const {
  QVariantList rows;
  for (const SkillRecord& s : skills_)
    rows << QVariantMap{{"id", s.id}, {"name", s.name}, {"version", s.version}, {"builtIn", s.builtIn()}};
  return rows;
}

void SkillLibraryController::setLoading(bool on) {
  if (loading_ == on) return;
  loading_ = on;
  Q_EMIT loadingChanged();
}

QCoro::Task<bool> SkillLibraryController::fetchSkills() {
  const LivenessGuard alive = alive_.guard();
  // Counts overlapping fetches so that `loading` ends with the last one: with two running, the
  // first reply brings the count to 1 and loading stays on, the second brings it to 0.
  ++fetches_;
  setLoading(true);
  const HttpResult result = co_await httpClient()->send(HttpRequest::get(QStringLiteral("/skills")));
  if (!alive) co_return false;
  if (--fetches_ == 0) setLoading(false);
  // A failed fetch returns before skills_ is touched, so the previous list stays.
  const Json* data = okEnvelopeData(result);
  if (!data) co_return false;
  QList<SkillRecord> read;
  const Json& items = jsonField(*data, "items");
  // Entries that are not objects are skipped. If `items` is no array, the list becomes empty and
  // the fetch still counts as a success.
  if (items.is_array()) {
    for (const Json& item : items) {
      if (item.is_object()) read << skillRecordOf(item);
    }
  }
  skills_ = std::move(read);
  Q_EMIT skillsChanged();
  co_return true;
}

QCoro::Task<std::optional<SkillRecord>> SkillLibraryController::fetchSkillContent(QString id) {
  const HttpResult result = co_await httpClient()->send(HttpRequest::get(skillPath(id, "/content")));
  const Json* data = okEnvelopeData(result);
  if (!data || !data->is_object()) co_return std::nullopt;
  co_return skillRecordOf(*data);
}

// The result tells whether the change itself was accepted. It is also false when the controller is
// gone by the time of the reply, although the server may have made the change.
QCoro::Task<bool> SkillLibraryController::runAndReload(HttpRequest request) {
  const LivenessGuard alive = alive_.guard();
  const HttpResult result = co_await httpClient()->send(std::move(request));
  if (!alive || !okEnvelopeData(result)) co_return false;
  // Saved whatever the reload gives.
  co_await fetchSkills();
  co_return true;
}

QCoro::Task<bool> SkillLibraryController::createSkill(QString name, QString content) {
  Json body = Json::object();
  body["name"] = name.toStdString();
  body["content"] = content.toStdString();
  co_return co_await runAndReload(HttpRequest::post(QStringLiteral("/skills"), std::move(body)));
}

QCoro::Task<bool> SkillLibraryController::updateSkill(QString id, QString name, QString content) {
  Json body = Json::object();
  body["name"] = name.toStdString();
  body["content"] = content.toStdString();
  co_return co_await runAndReload(HttpRequest::put(skillPath(id), std::move(body)));
}

QCoro::Task<bool> SkillLibraryController::deleteSkill(QString id) {
  co_return co_await runAndReload(HttpRequest::del(skillPath(id)));
}

// The task can be dropped because a QCoro task starts at once and runs on without being awaited.
void SkillLibraryController::reload() { fetchSkills(); }

void SkillLibraryController::openEditor(int index) { runOpenEditor(index); }

QCoro::Task<> SkillLibraryController::runOpenEditor(int index) {
  const LivenessGuard alive = alive_.guard();
  std::optional<SkillRecord> record;
  if (index >= 0) {
    if (index >= skills_.size()) co_return;
    // A copy, so a list reload during the fetch below can neither move nor remove the record in
    // use.
    record = skills_[index];
    if (record->content.isEmpty()) {
      std::optional<SkillRecord> fetched = co_await fetchSkillContent(record->id);
      if (!alive) co_return;
      if (fetched) record = std::move(*fetched);
    }
  }
  // The former editor stays open until the content has arrived. With one open, editorChanged fires
  // twice: for null, then for the new editor.
  closeEditor();
  editor_ = new SkillEditorState(*this, std::move(record));
  // The editor has no parent, so this keeps the QML engine from collecting it; closeEditor or the
  // destructor ends its life.
  QQmlEngine::setObjectOwnership(editor_.data(), QQmlEngine::CppOwnership);
  Q_EMIT editorChanged();
}

void SkillLibraryController::closeEditor() {
  if (!editor_) return;
  // Deletion is deferred because the call may come from a handler of the editor's own signal. The
  // pointer is cleared before editorChanged, so readers already see null.
  editor_->deleteLater();
  editor_ = nullptr;
  Q_EMIT editorChanged();
}

void SkillLibraryController::deleteAt(int index) {
  if (index < 0 || index >= skills_.size() || skills_[index].builtIn()) return;
  // Id and name are passed by value, so the skill that was asked about is the one deleted even if
  // the list changes while the question is open.
  runDelete(skills_[index].id, skills_[index].name);
}

QCoro::Task<> SkillLibraryController::runDelete(QString id, QString name) {
  const LivenessGuard alive = alive_.guard();
  auto asking = confirm_(i18n("skill_library_delete"), i18n("skill_library_delete_confirm").arg(name),
                         i18n("skill_library_confirm"), i18n("skill_library_cancel"));
  const bool confirmed = co_await std::move(asking);
  if (!alive || !confirmed) co_return;
  const bool ok = co_await deleteSkill(id);
  if (alive && !ok) Q_EMIT failed(opFailedText());
}

}  // namespace nolu
