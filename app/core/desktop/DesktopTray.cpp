/*
 * Drives the tray icon and turns its events into calls on the functions in Deps. Label and unread
 * count are kept as state, and a change to either composes the tooltip anew from both. Clicks
 * arrive through onTrayEvent, which init() connects last, so a failed icon or menu leaves the tray
 * without a listener. An update check runs as a coroutine of its own and reports only failure.
 */
#include "core/desktop/DesktopTray.h"

#include "core/DiagnosticLog.h"
#include "core/desktop/DesktopTitle.h"
#include "core/i18n/Translations.h"

namespace nolu {

DesktopTray::DesktopTray(Tray& tray, QString profileName, Deps deps, QObject* parent)
    : QObject(parent), tray_(&tray), profile_(std::move(profileName)), deps_(std::move(deps)) {
  // Gives tooltip() a value before init() has reached the tray.
  tooltip_ = composeDesktopTitle(std::nullopt, profile_);
}

PlatformResult<> DesktopTray::init() {
  if (!tray_) return PlatformError::unavailable(QStringLiteral("no tray"));
  if (const PlatformResult<> icon = setIcon(); !icon) return icon;
  // Drops a label set earlier; a tooltip the tray refuses is logged and does not fail init().
  setTooltipLabel(std::nullopt);
  if (const PlatformResult<> menu = buildMenu(); !menu) return menu;
  // The unique connection keeps a repeated init() from handling each click twice.
  connect(tray_, &Tray::trayEvent, this, &DesktopTray::onTrayEvent, Qt::UniqueConnection);
  return {};
}

PlatformResult<> DesktopTray::setIcon() {
  if (!tray_) return PlatformError::unavailable(QStringLiteral("no tray"));
  return tray_->setIcon(QString::fromLatin1(kIconAsset));
}

void DesktopTray::setTooltipLabel(const std::optional<QString>& label) {
  label_ = label;
  applyTooltip();
}

void DesktopTray::setUnreadCount(qint64 count) {
  // A negative count becomes 0, so going from 0 to -1 changes nothing and returns below.
  count = std::max<qint64>(0, count);
  if (count == unread_) return;
  unread_ = count;
  if (tray_) tray_->setBadgeCount(count);
  applyTooltip();
}

void DesktopTray::applyTooltip() {
  const QString text = composeDesktopTitle(label_, profile_, unread_);
  if (tray_) {
    if (const PlatformResult<> set = tray_->setToolTip(text); !set) {
      diagnosticLog(QStringLiteral("设置托盘提示失败: ") + set.error().message);
      // tooltip_ keeps the last text that was accepted, while label_ and unread_ already hold the
      // new values, so the next change composes from those.
      return;
    }
  }
  tooltip_ = text;
}

PlatformResult<> DesktopTray::buildMenu() {
  if (!tray_) return PlatformError::unavailable(QStringLiteral("no tray"));
  // Fixed texts, as the tray has always shown them.
  const PlatformResult<QList<TrayMenuItem>> installed = tray_->setContextMenu({
      TrayMenuItem::item(QStringLiteral("show_window"), QStringLiteral("显示主窗口")),
      TrayMenuItem::item(QStringLiteral("check_update"), QStringLiteral("检查更新")),
      TrayMenuItem::makeSeparator(),
      TrayMenuItem::item(QStringLiteral("quit"), QStringLiteral("退出 Nolu")),
  });
  // The installed items are not needed here; only the error is passed on.
  if (!installed) return installed.error();
  return {};
}

void DesktopTray::onTrayEvent(const TrayEvent& event) {
  switch (event.kind) {
    // Acts on the press; the release is ignored below, so one click brings the window up once.
    case TrayEvent::Kind::LeftButtonDown:
      if (deps_.showWindow) deps_.showWindow();
      return;
    case TrayEvent::Kind::RightButtonDown:
      if (tray_) tray_->popUpContextMenu();
      return;
    case TrayEvent::Kind::LeftButtonUp:
    case TrayEvent::Kind::RightButtonUp:
      return;
    case TrayEvent::Kind::MenuItemClicked:
      // These keys must match the ones given in buildMenu(); an unknown key does nothing.
      if (event.item.key == u"show_window") {
        if (deps_.showWindow) deps_.showWindow();
      } else if (event.item.key == u"check_update") {
        checkForUpdates();
      } else if (event.item.key == u"quit") {
        if (deps_.quit) deps_.quit();
      }
      return;
  }
}

void DesktopTray::checkForUpdates() {
  // An unset function and one that returns no task are treated alike: the check is skipped with a
  // log line.
  std::optional<QCoro::Task<PlatformResult<>>> check =
      deps_.checkForUpdates ? deps_.checkForUpdates() : std::optional<QCoro::Task<PlatformResult<>>>();
  if (!check) {
    diagnosticLog(QStringLiteral("DesktopTray: 更新服务尚未注册，检查更新被跳过"));
    return;
  }
  runUpdateCheck(std::move(*check));
}

QCoro::Task<> DesktopTray::runUpdateCheck(QCoro::Task<PlatformResult<>> check) {
  QPointer<DesktopTray> self(this);
  const PlatformResult<> result = co_await std::move(check);
  // Success stays silent here, and once the tray object is gone its toast function can no longer
  // be reached.
  if (result || !self) co_return;
  diagnosticLog(QStringLiteral("DesktopTray: 检查更新失败: ") + result.error().message);
  if (self->deps_.errorToast) self->deps_.errorToast(i18n("update_check_failed"));
}

}  // namespace nolu
