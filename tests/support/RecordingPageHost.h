#pragma once

#include "core/views/PageHost.h"

#include <QList>
#include <QStringList>
#include <utility>

namespace nolu::test {

// A page host that records what a page asked of it; confirmations answer
// `confirmAnswer`, links open unless `linksFail`.
class RecordingPageHost : public PageHost {
 public:
  QList<std::pair<QString, bool>> toasts;  // text, error
  QStringList confirmed;                   // the messages asked about
  bool confirmAnswer = true;
  QList<std::pair<QString, QVariantMap>> routes;
  QList<QVariant> closed;
  QStringList copied;
  QStringList links;
  bool linksFail = false;

  // The texts of the toasts, in order.
  QStringList toastTexts() const {
    QStringList out;
    for (const auto& [text, error] : toasts) out << text;
    return out;
  }

  void toast(const QString& text, bool error) override { toasts.append({text, error}); }
  QCoro::Task<bool> confirm(QString, QString message, QString, bool) override {
    confirmed << message;
    co_return confirmAnswer;
  }
  void openRoute(const QString& route, const QVariantMap& arguments) override { routes.append({route, arguments}); }
  void closePage(const QVariant& result) override { closed << result; }
  void copyText(const QString& text) override { copied << text; }
  QCoro::Task<bool> openLink(QString url) override {
    links << url;
    co_return !linksFail;
  }
};

}  // namespace nolu::test
