#pragma once

#include <QtQml/qqmlregistration.h>
#include "core/Liveness.h"
#include "core/wiring/Callback.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>

namespace nolu {

struct SettingsLinksDeps {
  // The built-in API base URL the web origin comes from.
  QString apiBaseUrl;
  // Opens a link in the browser after the safety check; true when it opened.
  Callback<QCoro::Task<bool>(QString url)> openExternalLink;
  // The user-started update check; none where this installation cannot
  // update itself (the page then offers no check).
  std::optional<Callback<QCoro::Task<bool>()>> checkForUpdates;
  // The account deletion dialog of the privacy page.
  Callback<void()> openAccountDeletion;
  Callback<void(const QString& text, bool error)> toast;
};

// The about, help and privacy pages: their web links and the about page's
// update check (one at a time).
class SettingsLinksController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Created by the route binding")
  Q_PROPERTY(bool checkingForUpdates READ checkingForUpdates NOTIFY checkingChanged)

 public:
  explicit SettingsLinksController(SettingsLinksDeps deps, QObject* parent = nullptr);

  bool checkingForUpdates() const { return checking_; }
  // The address of a web page ("support", "terms", "privacy", "deletion"),
  // or "" when the base URL has no origin.
  Q_INVOKABLE QString pageUrl(const QString& page) const;
  Q_INVOKABLE void openPage(const QString& page) { openWebPage(pageUrl(page)); }
  Q_INVOKABLE void checkForUpdates() { runCheckForUpdates(); }
  Q_INVOKABLE void openAccountDeletion();

  QCoro::Task<bool> openWebPage(QString url);
  QCoro::Task<> runCheckForUpdates();

 Q_SIGNALS:
  void checkingChanged();

 private:
  void setChecking(bool checking);

  SettingsLinksDeps deps_;
  bool checking_ = false;
  AliveFlag alive_;
};

}  // namespace nolu
