#pragma once
// A tool host for scenes whose agents never use the app's tools: it knows
// no session, no page is open, and every tool session is refused.
#include "agent_chat/toolserver/AppToolServer.h"

namespace nolu::test {

class RefusingAppToolHost : public AppToolHost {
 public:
  void navigateToRoute(const QString&, const QVariantMap&) override {}
  bool homeShellRunning() const override { return false; }
  void popToHomeRoute() override {}
  void selectHomeTab(int) override {}
  void openChatPage(const QString&, const QString&, const QString&) override {}
  std::optional<SessionModel> findSession(const QString&) const override { return std::nullopt; }
  QString sessionTitle(const QString&) const override { return {}; }
  bool acceptsToolSession(const QString&, const QString&) const override { return false; }
  bool routeIsOpen(const QString&) const override { return false; }
  QCoro::Task<bool> askUser(QString, QString, QString) override { co_return false; }
};

}  // namespace nolu::test
