#include "im/localinference/LocalLlmService.h"

#include "core/DiagnosticLog.h"
#include "core/json/Json.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace nolu {

struct LocalLlmService::Run {
  QString sessionId;
  QPointer<QNetworkReply> reply;
  SseLineSplitter splitter;
  QString buffer;
  LocalLlmCallbacks callbacks;
  std::unique_ptr<Timer> connectTimer;
  std::unique_ptr<Timer> idleTimer;
  bool cancelled = false;
  bool timedOut = false;
  std::optional<QString> failure;  // set when the client itself ends the request
  bool ended = false;
};

LocalLlmService::LocalLlmService(Clock& clock, QNetworkAccessManager& network, qint64 idleTimeoutMs, QObject* parent)
    : QObject(parent), clock_(clock), network_(&network), idleTimeoutMs_(idleTimeoutMs) {}

LocalLlmService::~LocalLlmService() {
  auto runs = std::move(runs_);
  for (auto& [id, run] : runs) {
    run->ended = true;
    if (run->reply) run->reply->abort();
  }
}

QString LocalLlmService::trimTrailingSlash(const QString& endpoint) {
  QString e = endpoint.trimmed();
  if (e.endsWith(u'/')) e.chop(1);
  return e;
}

namespace {

// Reads choices[0].delta.content of one event without building the document:
// a model streams one small object per token, so this is the client's
// busiest parse. Anything but a text there (a number, an object) is left to
// the full parse.
class DeltaReader final : public nlohmann::json_sax<Json> {
 public:
  std::optional<std::string> content;
  bool other = false;  // content is not a text (or null)

  bool null() override { return scalar(false); }
  bool boolean(bool) override { return scalar(true); }
  bool number_integer(number_integer_t) override { return scalar(true); }
  bool number_unsigned(number_unsigned_t) override { return scalar(true); }
  bool number_float(number_float_t, const string_t&) override { return scalar(true); }
  bool string(string_t& text) override {
    if (atContent()) {
      content = std::move(text);
      other = false;
    }
    return element();
  }
  bool binary(binary_t&) override { return scalar(true); }
  bool start_object(std::size_t) override {
    if (atContent()) other = true;
    element();
    stack_.push_back({false, 0, {}});
    return true;
  }
  bool key(string_t& name) override {
    stack_.back().key = std::move(name);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    if (atContent()) other = true;
    element();
    stack_.push_back({true, 0, {}});
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  struct Frame {
    bool array;
    int elements;
    std::string key;
  };
  bool scalar(bool notText) {
    if (atContent()) {
      content.reset();
      other = notText;
    }
    return element();
  }
  // Counts the element an array frame is about to hold.
  bool element() {
    if (!stack_.empty() && stack_.back().array) ++stack_.back().elements;
    return true;
  }
  // The next value is choices[0].delta.content.
  bool atContent() const {
    return stack_.size() == 4 && !stack_[0].array && stack_[0].key == "choices" && stack_[1].array &&
           stack_[1].elements == 1 && !stack_[2].array && stack_[2].key == "delta" && !stack_[3].array &&
           stack_[3].key == "content";
  }
  std::vector<Frame> stack_;
};

// The same read through the whole document.
std::optional<QString> deltaOfDocument(const QByteArray& bytes) {
  const Json json = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
  if (!json.is_object()) return std::nullopt;
  const auto choices = json.find("choices");
  if (choices == json.end() || !choices->is_array() || choices->empty()) return std::nullopt;
  const Json& first = (*choices)[0];
  if (!first.is_object()) return std::nullopt;
  const auto delta = first.find("delta");
  if (delta == first.end() || !delta->is_object()) return std::nullopt;
  const auto content = delta->find("content");
  if (content == delta->end() || content->is_null()) return std::nullopt;
  const QString text = content->is_string() ? QString::fromStdString(content->get<std::string>())
                                            : QString::fromStdString(content->dump());
  if (text.isEmpty()) return std::nullopt;
  return text;
}

}  // namespace

std::optional<QString> LocalLlmService::parseSseLine(const QString& line) {
  const QString t = line.trimmed();
  if (t.isEmpty() || !t.startsWith(QLatin1String("data: "))) return std::nullopt;
  const QString p = t.mid(6);
  if (p == QLatin1String("[DONE]")) return std::nullopt;
  const QByteArray bytes = p.toUtf8();
  DeltaReader reader;
  if (!Json::sax_parse(bytes.constBegin(), bytes.constEnd(), &reader)) return std::nullopt;
  if (reader.other) return deltaOfDocument(bytes);
  if (!reader.content || reader.content->empty()) return std::nullopt;
  return QString::fromStdString(*reader.content);
}

void LocalLlmService::streamChat(const QString& endpoint, const QList<LocalChatMessage>& messages, const QString& model,
                                 const QString& sessionId, LocalLlmCallbacks callbacks) {
  cancel(sessionId);
  auto run = std::make_shared<Run>();
  run->sessionId = sessionId;
  run->callbacks = std::move(callbacks);
  runs_[sessionId] = run;

  Json body = Json::object();
  body["model"] = model.toStdString();
  Json list = Json::array();
  for (const LocalChatMessage& m : messages)
    list.push_back({{"role", m.role.toStdString()}, {"content", m.content.toStdString()}});
  body["messages"] = std::move(list);
  body["stream"] = true;

  QNetworkRequest request(QUrl(trimTrailingSlash(endpoint) + QStringLiteral("/v1/chat/completions")));
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  request.setRawHeader("Accept", "text/event-stream");
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  if (!network_) {
    fail(run, QStringLiteral("connection error: no network"));
    return;
  }
  QNetworkReply* reply = network_->post(request, QByteArray::fromStdString(body.dump()));
  run->reply = reply;
  std::weak_ptr<Run> weak = run;
  run->connectTimer = clock_.singleShot(kConnectTimeoutMs, [this, weak] {
    if (auto r = weak.lock(); r && r->reply) {
      r->timedOut = true;
      r->reply->abort();
    }
  });
  run->idleTimer = clock_.createTimer();
  run->idleTimer->setSingleShot(true);
  connect(run->idleTimer.get(), &Timer::timeout, this, [weak] {
    if (auto r = weak.lock(); r && r->reply) {
      r->timedOut = true;
      r->reply->abort();
    }
  });
  run->idleTimer->start(idleTimeoutMs_);
  connect(reply, &QNetworkReply::metaDataChanged, this, [weak] {
    if (auto r = weak.lock()) r->connectTimer.reset();
  });
  connect(reply, &QNetworkReply::readyRead, this, [this, weak] {
    if (auto r = weak.lock()) onReadyRead(r);
  });
  connect(reply, &QNetworkReply::finished, this, [this, weak] {
    if (auto r = weak.lock()) onFinished(r);
  });
}

void LocalLlmService::cancel(const QString& sessionId) {
  const auto it = runs_.find(sessionId);
  if (it == runs_.end()) return;
  const std::shared_ptr<Run> run = it->second;
  runs_.erase(it);
  run->cancelled = true;
  if (run->reply) run->reply->abort();  // finished follows at once
}

void LocalLlmService::onReadyRead(const std::shared_ptr<Run>& run) {
  if (run->ended || !run->reply) return;
  run->connectTimer.reset();
  run->idleTimer->start(idleTimeoutMs_);
  const int status = run->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status < 200 || status >= 300) {
    run->reply->readAll();  // an error answer's body is not read
    return;
  }
  const QByteArray bytes = run->reply->readAll();
  const QStringList lines = run->splitter.addBytes(bytes);
  if (run->splitter.failed()) {
    fail(run, QStringLiteral("malformed UTF-8 in the event stream"));
    return;
  }
  takeLines(run, lines);
}

void LocalLlmService::takeLines(const std::shared_ptr<Run>& run, const QStringList& lines) {
  // The deltas of one chunk reach the caller together.
  QString piece;
  for (const QString& line : lines) {
    const std::optional<QString> delta = parseSseLine(line);
    if (!delta) continue;
    if (run->buffer.size() + piece.size() + delta->size() > kMaxAnswerChars) {
      fail(run, QStringLiteral("answer too long"));
      return;
    }
    piece += *delta;
  }
  if (piece.isEmpty() || run->ended) return;
  run->buffer += piece;
  if (run->callbacks.onDelta) run->callbacks.onDelta(piece);
}

void LocalLlmService::fail(const std::shared_ptr<Run>& run, const QString& why) {
  run->failure = why;
  if (run->reply && run->reply->isRunning()) {
    run->reply->abort();  // finished reports the failure
    return;
  }
  onFinished(run);
}

void LocalLlmService::onFinished(const std::shared_ptr<Run>& run) {
  if (run->ended) return;
  const QString& sid = run->sessionId;
  QNetworkReply* reply = run->reply;
  const auto error = reply ? reply->error() : QNetworkReply::NoError;
  const int status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
  std::optional<QString> failure = run->failure;
  bool done = false;
  if (!failure && run->cancelled) {
    diagnosticLog(QStringLiteral("LocalLlmService: inference cancelled for session=") + sid);
    done = !run->buffer.isEmpty();
    if (!done) {
      end(run);
      return;
    }
  } else if (!failure && run->timedOut) {
    failure = QStringLiteral("connection timeout");
  } else if (!failure && status >= 300) {
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    failure = QStringLiteral("HTTP %1: %2").arg(status).arg(reason);
  } else if (!failure && error != QNetworkReply::NoError) {
    switch (error) {
      case QNetworkReply::TimeoutError:
        failure = QStringLiteral("connection timeout");
        break;
      case QNetworkReply::ConnectionRefusedError:
      case QNetworkReply::RemoteHostClosedError:
      case QNetworkReply::HostNotFoundError:
      case QNetworkReply::TemporaryNetworkFailureError:
      case QNetworkReply::NetworkSessionFailedError:
      case QNetworkReply::UnknownNetworkError:
        failure = QStringLiteral("connection error: ") + reply->errorString();
        break;
      default:
        failure = reply->errorString();
    }
  } else if (!failure) {
    if (reply) takeLines(run, run->splitter.addBytes(reply->readAll()));
    const QStringList rest = run->splitter.close();
    if (run->splitter.failed() && !run->ended) {
      failure = QStringLiteral("malformed UTF-8 in the event stream");
    } else {
      takeLines(run, rest);
      if (run->ended) return;
      failure = run->failure;
      done = !failure;
    }
  }
  if (failure) {
    diagnosticLog(QStringLiteral("LocalLlmService: error for session=") + sid + QStringLiteral(": ") + *failure);
  }
  LocalLlmCallbacks callbacks = run->callbacks;
  const QString text = run->buffer;
  end(run);
  if (done && callbacks.onDone) {
    callbacks.onDone(text);
  } else if (failure && callbacks.onError) {
    callbacks.onError(*failure);
  }
}

void LocalLlmService::end(const std::shared_ptr<Run>& run) {
  run->ended = true;
  run->connectTimer.reset();
  if (run->idleTimer) run->idleTimer->stop();
  if (const auto it = runs_.find(run->sessionId); it != runs_.end() && it->second == run) runs_.erase(it);
  if (run->reply) run->reply->deleteLater();
}

}  // namespace nolu
