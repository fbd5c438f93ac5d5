#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>

namespace nolu {

// Header list of one request or reply. Names compare case-insensitively (as
// HTTP does); the list keeps the order in which headers were first set.
class HttpHeaders {
 public:
  using Entry = QPair<QString, QString>;

  // Replaces every value under the name (any letter case) with one value.
  void set(const QString& name, const QString& value);
  void add(const QString& name, const QString& value);  // keeps earlier values
  void remove(const QString& name);
  bool contains(const QString& name) const;
  std::optional<QString> find(const QString& name) const;  // first value
  QString value(const QString& name) const { return find(name).value_or(QString()); }
  const QList<Entry>& entries() const { return entries_; }
  bool isEmpty() const { return entries_.isEmpty(); }

 private:
  QList<Entry> entries_;
};

// Shared cancel handle. Copies share one state, so a request and its replay
// are cancelled together. Cancelling twice keeps the first reason.
class CancelToken {
 public:
  CancelToken();
  void cancel(const QString& reason = QString()) const;
  bool isCancelled() const;
  QString reason() const;
  // Calls fn (with the reason) once when cancelled; at once when already
  // cancelled. Nothing is called after context is destroyed.
  void onCancel(const QObject* context, std::function<void(const QString&)> fn) const;
  bool operator==(const CancelToken& other) const { return state_ == other.state_; }

  class State;

 private:
  std::shared_ptr<State> state_;
};

// One part of a multipart/form-data body: inline bytes, or a file read from
// disk each time the request is sent (so large uploads stream and replays
// send the same content).
struct MultipartPart {
  QString name;
  QString fileName;     // empty: a plain form field
  QString contentType;  // empty: none for fields, application/octet-stream for files
  QByteArray data;
  QString filePath;  // when set, the content comes from this file
};

struct MultipartForm {
  QList<MultipartPart> parts;
  MultipartForm& field(const QString& name, const QString& value);
  MultipartForm& file(const QString& name, const QString& fileName, const QByteArray& data,
                      const QString& contentType = QString());
  MultipartForm& fileFromPath(const QString& name, const QString& fileName, const QString& path,
                              const QString& contentType = QString());
};

// A request body that can be sent again (for the 401 replay): bytes are
// kept, multipart is rebuilt from its description.
class HttpBody {
 public:
  enum class Kind { None, Bytes, Json, Multipart, File };

  HttpBody() = default;
  static HttpBody json(nlohmann::ordered_json value);
  static HttpBody bytes(QByteArray data, QString contentType);
  static HttpBody multipart(MultipartForm form);
  // The raw bytes of a file, streamed from disk each time the request is
  // sent (Content-Length from the file's size).
  static HttpBody file(QString path, QString contentType);

  Kind kind() const { return kind_; }
  bool isEmpty() const { return kind_ == Kind::None; }
  const QByteArray& data() const { return data_; }             // Bytes and Json (serialised)
  const QString& contentType() const { return contentType_; }  // Bytes, Json and File
  const QString& filePath() const { return filePath_; }        // File
  const nlohmann::ordered_json& jsonValue() const { return json_; }
  const MultipartForm& form() const { return form_; }

 private:
  Kind kind_ = Kind::None;
  QByteArray data_;
  QString contentType_;
  nlohmann::ordered_json json_;
  MultipartForm form_;
  QString filePath_;
};

// How the reply body is handed over.
enum class ResponseType {
  Json,    // decoded into HttpResponse::data (the default)
  Text,    // HttpResponse::data holds the body as a JSON string
  Bytes,   // only HttpResponse::body
  Stream,  // accepted replies go chunk by chunk to HttpRequest::onChunk; body stays empty
};

// Request values that travel with a request through the interceptors and are
// never sent.
inline constexpr const char* kSkipAuthRefresh = "skipAuthRefresh";
inline constexpr const char* kAuthRetry = "authRetry";

// The options of one request. A copy is a complete, sendable request: the
// 401 replay copies it, changes headers and extras, and sends it again.
struct HttpRequest {
  QByteArray method = "GET";
  QString path;                          // relative to the client's base URL, or a full http(s) URL; may carry "?query"
  QList<QPair<QString, QString>> query;  // appended, percent-encoded
  HttpHeaders headers;
  HttpBody body;
  QVariantMap extra;  // never sent (kSkipAuthRefresh, kAuthRetry, ...)
  CancelToken cancel;
  ResponseType responseType = ResponseType::Json;
  // Per-request overrides of the client's settings (unset: the client's).
  std::optional<qint64> connectTimeoutMs;
  std::optional<qint64> sendTimeoutMs;
  std::optional<qint64> receiveTimeoutMs;
  std::optional<bool> acceptAllStatuses;
  // At most this much of the reply waits unread in memory: the network
  // stops reading from the socket until the event loop takes it (unset: no
  // bound, for replies whose size the caller trusts).
  std::optional<qint64> readBufferBytes;
  // The body may hold at most this many bytes (unset: any): a longer one,
  // declared or as it arrives, ends the request having taken one byte past
  // the bound at most, whatever the network had buffered beyond it.
  std::optional<qint64> maxBodyBytes;
  std::function<void(qint64 sent, qint64 total)> onSendProgress;
  std::function<void(qint64 received, qint64 total)> onReceiveProgress;
  std::function<void(const QByteArray& chunk)> onChunk;  // ResponseType::Stream

  static HttpRequest get(const QString& path);
  static HttpRequest post(const QString& path, nlohmann::ordered_json body);
  static HttpRequest put(const QString& path, nlohmann::ordered_json body);
  static HttpRequest del(const QString& path);
  static HttpRequest withMethod(QByteArray method, const QString& path, HttpBody body = {});

  bool flag(const char* key) const { return extra.value(QString::fromLatin1(key)).toBool(); }
  HttpRequest& setFlag(const char* key, bool value = true) {
    extra.insert(QString::fromLatin1(key), value);
    return *this;
  }
};

// A reply that arrived (any status).
struct HttpResponse {
  int statusCode = 0;
  QString reasonPhrase;
  HttpHeaders headers;
  QByteArray body;
  // Decoded body: for Json the parsed value (a body that is not JSON arrives
  // as a JSON string of its text; an empty body as null); for Text a string.
  nlohmann::ordered_json data;
  HttpRequest request;  // as sent, after the request interceptors
};

// Kinds of transport failure; the messages shown to users are chosen by kind.
enum class HttpErrorKind {
  ConnectTimeout,
  SendTimeout,
  ReceiveTimeout,
  BadCertificate,
  BadResponse,  // a reply arrived whose status is not accepted
  Cancelled,
  ConnectionError,
  Other,
};

QString httpErrorKindName(HttpErrorKind kind);

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::Other;
  QString message;
  std::optional<HttpResponse> response;  // the reply, when one arrived
  HttpRequest request;

  int statusCode() const { return response ? response->statusCode : 0; }
};

// Outcome of HttpClient::send: a reply with an accepted status, or a failure.
class HttpResult {
 public:
  HttpResult() : value_(HttpError{}) {}                               // an empty failure (kind Other)
  HttpResult(HttpResponse response) : value_(std::move(response)) {}  // NOLINT(implicit)
  HttpResult(HttpError error) : value_(std::move(error)) {}           // NOLINT(implicit)

  bool ok() const { return std::holds_alternative<HttpResponse>(value_); }
  const HttpResponse& response() const { return std::get<HttpResponse>(value_); }
  const HttpError& error() const { return std::get<HttpError>(value_); }
  // The reply whichever way it came: the success, or the failure's reply.
  const HttpResponse* reply() const;
  int statusCode() const;

 private:
  std::variant<HttpResponse, HttpError> value_;
};

}  // namespace nolu
