#pragma once

#include "core/views/PageHost.h"

namespace nolu {

class Container;

// The app's page host: the toast and dialog services, the root navigator,
// the clipboard and the link check. One per container, made on first use.
class AppPageHost final : public PageHost {
 public:
  explicit AppPageHost(Container& container) : container_(container) {}
  static AppPageHost& of(Container& container);

  void toast(const QString& text, bool error) override;
  QCoro::Task<bool> confirm(QString title, QString message, QString confirmLabel, bool destructive) override;
  void openRoute(const QString& route, const QVariantMap& arguments) override;
  void closePage(const QVariant& result) override;
  void copyText(const QString& text) override;
  QCoro::Task<bool> openLink(QString url) override;

 private:
  Container& container_;
};

}  // namespace nolu
