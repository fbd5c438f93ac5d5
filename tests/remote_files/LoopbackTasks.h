#pragma once

// What the host file tests share: the tailnet rule that takes the loopback
// host as the tailnet's, and waiting for a task's answer within a bound.

#include "core/http/TailnetCertificates.h"

#include <QCoroTask>
#include <QSslCertificate>
#include <QTest>

#include <memory>
#include <optional>

namespace nolu::test {

inline std::shared_ptr<const TailnetCertificateRule> loopbackRule(const QList<QSslCertificate>& ca) {
  return std::make_shared<TailnetCertificateRule>(ca, [](const QString& host) { return host == u"127.0.0.1"; });
}

// The task's answer, or none when it has not answered within waitMs.
template <typename T>
std::optional<T> await(QCoro::Task<T> task, int waitMs = 20'000) {
  std::optional<T> out;
  auto run = [](QCoro::Task<T> t, std::optional<T>* o) -> QCoro::Task<> { *o = co_await std::move(t); };
  auto runner = run(std::move(task), &out);
  [[maybe_unused]] const bool finished = QTest::qWaitFor([&] { return out.has_value(); }, waitMs);
  return out;
}

// Sets *done once the (already running) task has ended; the test goes on
// meanwhile.
inline QCoro::Task<> markWhenDone(QCoro::Task<> task, bool* done) {
  co_await std::move(task);
  *done = true;
}

// Whether the task ended within waitMs.
inline bool awaitDone(QCoro::Task<> task, int waitMs = 20'000) {
  bool done = false;
  auto run = [](QCoro::Task<> t, bool* d) -> QCoro::Task<> {
    co_await std::move(t);
    *d = true;
  };
  auto runner = run(std::move(task), &done);
  return QTest::qWaitFor([&] { return done; }, waitMs);
}

}  // namespace nolu::test
