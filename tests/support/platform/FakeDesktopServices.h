/*
 * Stands in for the operating system's small services with plain in-memory state, so code under
 * test can open links, show dialogs or check for updates without touching the desktop. A test sets
 * the public fields first, runs the code, then reads the recorded calls back from the same object.
 * The coroutine methods wait for nothing of their own; an unanswered native channel call is handed
 * on to the base class. The updater and the startup launcher pick failures by call name, and a
 * listed name keeps failing until the test takes it out.
 */
#pragma once

// Fakes of the small platform services: each records its calls and answers
// what the test sets.
#include "core/platform/Clipboard.h"
#include "core/platform/Connectivity.h"
#include "core/platform/DeepLinks.h"
#include "core/platform/FileDialogs.h"
#include "core/platform/NativeChannels.h"
#include "core/platform/Permissions.h"
#include "core/platform/ScreenInfo.h"
#include "core/platform/StartupLauncher.h"
#include "core/platform/Updater.h"
#include "core/platform/UrlLauncher.h"

#include <QList>
#include <QMap>
#include <QStringList>

namespace nolu::test {

class FakeUrlLauncher : public UrlLauncher {
 public:
  bool openExternal(const QUrl& url) override {
    // Recorded before the answer is given, so a refused open shows up in the list too.
    opened.append(url);
    return answer;
  }
  QList<QUrl> opened;
  bool answer = true;
};

// Answers each dialog with the next entry of `answers` (an empty list is a
// cancel); with no answers left, cancels.
class FakeFileDialogs : public FileDialogs {
 public:
  QCoro::Task<QStringList> openFiles(FileDialogOptions options) override {
    requests.append(options);
    co_return next();
  }
  QCoro::Task<std::optional<QString>> saveFile(FileDialogOptions options) override {
    requests.append(options);
    // Only the first path of the entry is used, but the whole entry is consumed: {"/a", "/b"}
    // yields "/a", and the next dialog gets the next entry.
    const QStringList picked = next();
    // An empty entry has to be caught here, as constFirst() needs a non-empty list.
    if (picked.isEmpty()) co_return std::nullopt;
    co_return picked.constFirst();
  }
  QCoro::Task<std::optional<QString>> chooseFolder(FileDialogOptions options) override {
    requests.append(options);
    const QStringList picked = next();
    if (picked.isEmpty()) co_return std::nullopt;
    co_return picked.constFirst();
  }
  // One queue serves all three kinds of dialog, so entries must stand in the order in which the
  // dialogs open, whatever their kind.
  QList<QStringList> answers;
  QList<FileDialogOptions> requests;

 private:
  QStringList next() { return answers.isEmpty() ? QStringList() : answers.takeFirst(); }
};

// Text, image and files are separate slots: setting one leaves the other two as they were.
class FakeClipboard : public Clipboard {
 public:
  void setText(const QString& t) override { text_ = t; }
  QString text() const override { return text_; }
  void setImage(const QImage& i) override { image_ = i; }
  QImage image() const override { return image_; }
  void setFiles(const QStringList& p) override { files_ = p; }
  QStringList files() const override { return files_; }

 private:
  QString text_;
  QImage image_;
  QStringList files_;
};

class FakePermissions : public Permissions {
 public:
  // A permission the test did not list counts as granted, so only the refused ones need an entry.
  PermissionStatus status(Permission p) const override { return statuses.value(p, PermissionStatus::Granted); }
  QCoro::Task<PermissionStatus> request(Permission p) override {
    requested.append(p);
    // Asking does not change `statuses`; the user's reply is whatever status() already says.
    co_return status(p);
  }
  QCoro::Task<bool> openSettings(Permission p) override {
    // The attempt is recorded even when there is no settings page and the answer is false.
    opened.append(p);
    co_return settingsPage;
  }
  bool canOpenSettings(Permission) const override { return settingsPage; }
  QMap<Permission, PermissionStatus> statuses;
  QList<Permission> requested;
  QList<Permission> opened;
  // The system has a settings page to open.
  bool settingsPage = false;
};

class FakeScreenInfo : public ScreenInfo {
 public:
  QList<ScreenDescription> screens() const override { return screenList; }
  std::optional<QPoint> cursorPosition() const override { return cursor; }
  // The two rectangles differ in height (1080 and 1040), so code that takes one for the other gets
  // a different result.
  QList<ScreenDescription> screenList{{QStringLiteral("primary"), {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true}};
  std::optional<QPoint> cursor;
};

// report() plays a change of the connection kinds.
class FakeConnectivity : public Connectivity {
 public:
  QList<ConnectivityKind> currentKinds() const override { return kinds; }
  void report(QList<ConnectivityKind> next) {
    // Stored before the signal goes out, so a slot that calls currentKinds() already sees the new
    // list. The signal is sent even when the list equals the old one.
    kinds = std::move(next);
    Q_EMIT changed(kinds);
  }
  QList<ConnectivityKind> kinds{ConnectivityKind::Wifi};
};

class FakeUpdater : public Updater {
 public:
  // The answer comes from `acceptKey`, not from `failing`: a refused key is a successful call with
  // the value false, and the key is stored in both cases.
  PlatformResult<bool> setPublicKey(const QString& key) override {
    calls.append(QStringLiteral("setPublicKey"));
    publicKey = key;
    return acceptKey;
  }
  PlatformResult<> setFeedUrl(const QUrl& url) override {
    calls.append(QStringLiteral("setFeedUrl"));
    // Kept even when the call is set to fail, so a test can still see which URL was tried.
    feedUrl = url;
    return fail(QStringLiteral("setFeedUrl"));
  }
  PlatformResult<> setScheduledCheckInterval(int seconds) override {
    calls.append(QStringLiteral("setScheduledCheckInterval"));
    interval = seconds;
    return fail(QStringLiteral("setScheduledCheckInterval"));
  }
  QCoro::Task<PlatformResult<>> checkForUpdates(bool inBackground) override {
    // The log tells the two modes apart, but a failure is looked up under the single name
    // "checkForUpdates"; listing "checkInBackground" in `failing` has no effect.
    calls.append(inBackground ? QStringLiteral("checkInBackground") : QStringLiteral("checkInForeground"));
    co_return fail(QStringLiteral("checkForUpdates"));
  }

  bool acceptKey = true;
  QStringList failing;  // names of calls that fail
  QStringList calls;
  QString publicKey;
  QUrl feedUrl;
  int interval = 0;

 private:
  PlatformResult<> fail(const QString& name) const {
    if (failing.contains(name)) return PlatformError::failed(name + QStringLiteral(" failed"));
    return {};
  }
};

// push() plays a link arriving while the program runs.
class FakeDeepLinks : public DeepLinks {
 public:
  QCoro::Task<PlatformResult<QString>> initialLink() override {
    ++initialLinkCalls;
    // An error text wins over `initial`. Neither is used up, so a second call gets the same answer
    // and only the counter moves.
    if (!initialError.isEmpty()) co_return PlatformError::failed(initialError);
    co_return initial;
  }
  void push(const QString& link) { Q_EMIT linkReceived(link); }

  QString initial;
  QString initialError;
  int initialLinkCalls = 0;
};

// Channels whose calls answer from `replies` (by "channel/method"); a call
// without a reply reports no handler, as on the real platform.
class FakeNativeChannels : public NativeChannels {
 public:
  struct Call {
    QString channel, method;
    QVariant arguments;
  };
  QCoro::Task<PlatformResult<QVariant>> invoke(QString channel, QString method, QVariant arguments) override {
    // Logged before the lookup, so calls without a reply are recorded as well.
    calls.append({channel, method, arguments});
    // The key is matched exactly: channel "a" and method "b" look for "a/b". Searching by iterator
    // lets an empty QVariant stored as a reply still count as one.
    const auto it = replies.constFind(channel + u'/' + method);
    if (it == replies.constEnd()) co_return co_await NativeChannels::invoke(channel, method, arguments);
    co_return it.value();
  }
  QList<Call> calls;
  QMap<QString, QVariant> replies;
};

class FakeStartupLauncher : public StartupLauncher {
 public:
  PlatformResult<> configure(const StartupLaunchConfig& c) override {
    config = c;
    return fail(QStringLiteral("configure"));
  }
  PlatformResult<bool> isEnabled() const override {
    if (failing.contains(QStringLiteral("isEnabled"))) return PlatformError::failed(QStringLiteral("isEnabled failed"));
    return enabled;
  }
  PlatformResult<> enable() override {
    auto r = fail(QStringLiteral("enable"));
    // The flag follows only a successful call; after a failure isEnabled() goes on reporting the
    // earlier state.
    if (r) enabled = true;
    return r;
  }
  PlatformResult<> disable() override {
    auto r = fail(QStringLiteral("disable"));
    if (r) enabled = false;
    return r;
  }
  StartupLaunchConfig config;
  bool enabled = false;
  QStringList failing;

 private:
  PlatformResult<> fail(const QString& name) const {
    if (failing.contains(name)) return PlatformError::failed(name + QStringLiteral(" failed"));
    return {};
  }
};

}  // namespace nolu::test
