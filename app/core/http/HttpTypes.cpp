/*
 * Gives the value types of an HTTP call their behaviour: the request with its headers, body and
 * cancel token, and the result that comes back. The request factories go through withMethod(), and
 * post() and put() first wrap their value with HttpBody::json(). Nothing here opens a file or uses
 * the network; file bodies and file parts only record a path. The one state shared between copies
 * is the cancel token's.
 */
#include "core/http/HttpTypes.h"

#include "core/json/JsonText.h"

#include <QPointer>
#include <vector>

namespace nolu {

// ---- HttpHeaders ----

void HttpHeaders::set(const QString& name, const QString& value) {
  // Removing first drops every value under the name in any letter case, and the append puts the
  // header at the end: from Accept, Host, set("accept", x) leaves Host, accept.
  remove(name);
  entries_.append({name, value});
}

void HttpHeaders::add(const QString& name, const QString& value) { entries_.append({name, value}); }

void HttpHeaders::remove(const QString& name) {
  entries_.removeIf([&](const Entry& e) { return e.first.compare(name, Qt::CaseInsensitive) == 0; });
}

bool HttpHeaders::contains(const QString& name) const { return find(name).has_value(); }

std::optional<QString> HttpHeaders::find(const QString& name) const {
  for (const Entry& e : entries_) {
    if (e.first.compare(name, Qt::CaseInsensitive) == 0) return e.second;
  }
  return std::nullopt;
}

// ---- CancelToken ----

class CancelToken::State {
 public:
  struct Listener {
    // Turns null when the context is destroyed, which is how cancel() and onCancel() recognise a
    // listener that must no longer be called.
    QPointer<const QObject> context;
    std::function<void(const QString&)> fn;
  };
  bool cancelled = false;
  QString reason;
  std::vector<Listener> listeners;
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel(const QString& reason) const {
  if (state_->cancelled) return;
  // Flag and reason are set before any listener runs, so a nested cancel() returns at once and a
  // nested onCancel() runs its function immediately.
  state_->cancelled = true;
  state_->reason = reason;
  // A listener may add listeners or drop the last copy of another token;
  // keep this state alive and take the list first.
  std::shared_ptr<State> keep = state_;
  std::vector<State::Listener> listeners = std::move(keep->listeners);
  keep->listeners.clear();
  for (auto& l : listeners) {
    // Tested right before each call, because an earlier listener may have destroyed this one's
    // context.
    if (l.context) l.fn(reason);
  }
}

bool CancelToken::isCancelled() const { return state_->cancelled; }
QString CancelToken::reason() const { return state_->reason; }

void CancelToken::onCancel(const QObject* context, std::function<void(const QString&)> fn) const {
  if (state_->cancelled) {
    // Runs before onCancel() returns, so whatever fn uses must be ready by then.
    fn(state_->reason);
    return;
  }
  // Without this, a token kept for many requests would collect dead listeners until it is
  // cancelled.
  std::erase_if(state_->listeners, [](const State::Listener& l) { return l.context.isNull(); });
  state_->listeners.push_back({QPointer<const QObject>(context), std::move(fn)});
}

// ---- Multipart ----

MultipartForm& MultipartForm::field(const QString& name, const QString& value) {
  parts.append(MultipartPart{name, QString(), QString(), value.toUtf8(), QString()});
  return *this;
}

MultipartForm& MultipartForm::file(const QString& name, const QString& fileName, const QByteArray& data,
                                   const QString& contentType) {
  parts.append(MultipartPart{name, fileName, contentType, data, QString()});
  return *this;
}

MultipartForm& MultipartForm::fileFromPath(const QString& name, const QString& fileName, const QString& path,
                                           const QString& contentType) {
  parts.append(MultipartPart{name, fileName, contentType, QByteArray(), path});
  return *this;
}

// ---- HttpBody ----

HttpBody HttpBody::json(nlohmann::ordered_json value) {
  HttpBody b;
  b.kind_ = Kind::Json;
  // Must come before the move below, which takes the value's content. Even a null value gives
  // Kind::Json, so isEmpty() is false for it.
  b.data_ = jsonBytes(value);
  b.contentType_ = QStringLiteral("application/json");
  b.json_ = std::move(value);
  return b;
}

HttpBody HttpBody::bytes(QByteArray data, QString contentType) {
  HttpBody b;
  b.kind_ = Kind::Bytes;
  b.data_ = std::move(data);
  b.contentType_ = std::move(contentType);
  return b;
}

HttpBody HttpBody::multipart(MultipartForm form) {
  HttpBody b;
  b.kind_ = Kind::Multipart;
  b.form_ = std::move(form);
  return b;
}

HttpBody HttpBody::file(QString path, QString contentType) {
  HttpBody b;
  b.kind_ = Kind::File;
  b.filePath_ = std::move(path);
  b.contentType_ = std::move(contentType);
  return b;
}

// ---- HttpRequest ----

HttpRequest HttpRequest::withMethod(QByteArray method, const QString& path, HttpBody body) {
  HttpRequest r;
  r.method = std::move(method);
  r.path = path;
  r.body = std::move(body);
  return r;
}

HttpRequest HttpRequest::get(const QString& path) { return withMethod("GET", path); }
HttpRequest HttpRequest::post(const QString& path, nlohmann::ordered_json body) {
  return withMethod("POST", path, HttpBody::json(std::move(body)));
}
HttpRequest HttpRequest::put(const QString& path, nlohmann::ordered_json body) {
  return withMethod("PUT", path, HttpBody::json(std::move(body)));
}
HttpRequest HttpRequest::del(const QString& path) { return withMethod("DELETE", path); }

// ---- errors and results ----

QString httpErrorKindName(HttpErrorKind kind) {
  // There is no default case, so a compiler can warn about an unhandled new kind; the return after
  // the switch covers values outside the enumerators.
  switch (kind) {
    case HttpErrorKind::ConnectTimeout:
      return QStringLiteral("connectionTimeout");
    case HttpErrorKind::SendTimeout:
      return QStringLiteral("sendTimeout");
    case HttpErrorKind::ReceiveTimeout:
      return QStringLiteral("receiveTimeout");
    case HttpErrorKind::BadCertificate:
      return QStringLiteral("badCertificate");
    case HttpErrorKind::BadResponse:
      return QStringLiteral("badResponse");
    case HttpErrorKind::Cancelled:
      return QStringLiteral("cancel");
    case HttpErrorKind::ConnectionError:
      return QStringLiteral("connectionError");
    case HttpErrorKind::Other:
      return QStringLiteral("unknown");
  }
  return QStringLiteral("unknown");
}

const HttpResponse* HttpResult::reply() const {
  if (ok()) return &response();
  const HttpError& e = error();
  // Points into this result, so it is valid only until the result is destroyed or assigned. It is
  // null for a failure without a reply, which statusCode() turns into 0; a BadResponse carrying a
  // 404 still gives 404.
  return e.response ? &*e.response : nullptr;
}

int HttpResult::statusCode() const {
  const HttpResponse* r = reply();
  return r ? r->statusCode : 0;
}

}  // namespace nolu
