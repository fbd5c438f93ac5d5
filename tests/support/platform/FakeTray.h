#pragma once

#include "core/platform/Tray.h"

#include <QStringList>

namespace nolu::test {

// A tray that records calls. available = false behaves like a desktop
// without a tray host. The helpers at the bottom play the user's clicks.
class FakeTray : public Tray {
 public:
  bool isAvailable() const override { return available; }
  PlatformResult<> setIcon(const QString& path) override {
    return record(QStringLiteral("setIcon ") + path, [&] { icon = path; });
  }
  PlatformResult<> setToolTip(const QString& text) override {
    return record(QStringLiteral("setToolTip ") + text, [&] { toolTip = text; });
  }
  PlatformResult<> popUpContextMenu() override {
    return record(QStringLiteral("popUpContextMenu"), [] {});
  }

  void press(TrayEvent::Kind kind) { Q_EMIT trayEvent(TrayEvent{kind, {}}); }
  void clickMenuItem(int id) { deliverMenuClick(id); }
  // The id of the installed item with this key, 0 when there is none.
  int idOf(const QString& key) const {
    for (const TrayMenuItem& item : contextMenu())
      if (item.key == key) return item.id;
    return 0;
  }

  bool available = true;
  QStringList calls;
  QString icon;
  QString toolTip;

 protected:
  PlatformResult<> installContextMenu(const QList<TrayMenuItem>& items) override {
    return record(QStringLiteral("setContextMenu %1").arg(items.size()), [] {});
  }

 private:
  template <class F>
  PlatformResult<> record(const QString& call, F apply) {
    calls.append(call);
    if (!available) return PlatformError::unavailable(QStringLiteral("no tray host"));
    apply();
    return {};
  }
};

}  // namespace nolu::test
