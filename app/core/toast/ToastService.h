#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QString>
#include <memory>
#include <vector>

namespace nolu {

class Clock;
class FrameScheduler;
class Timer;

// The app-wide toast layer: short messages that stack top-down in the order
// they were asked for, each leaving 3 s after its own request. The QML
// ToastHost draws the list; a toast asked for before any host exists gets one
// more chance after the next frame and is dropped when there is still none.
class ToastService : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Use CoreViews.toast")
  Q_PROPERTY(int count READ count NOTIFY countChanged)
  Q_PROPERTY(bool hostAttached READ hostAttached NOTIFY hostAttachedChanged)

 public:
  static constexpr qint64 kLifetimeMs = 3000;

  enum Role {
    MessageRole = Qt::UserRole + 1,  // the trimmed text
    IsErrorRole,                     // true: red error style; false: green success style
    KeyRole,                         // identity of the entry; equal texts still differ
  };
  Q_ENUM(Role)

  // clock: each toast's lifetime; frames: the one retry before a host exists.
  ToastService(Clock& clock, FrameScheduler& frames, QObject* parent = nullptr);
  ~ToastService() override;

  // The process-wide instance behind showToast() and CoreViews.toast, set by
  // the composition (the app shell); null while none is set, and then toasts
  // are dropped. Not owned.
  static ToastService* app();
  static void setApp(ToastService* service);

  Q_INVOKABLE void show(const QString& message, bool isError = true);

  // A QML host calls these when it appears and goes; toasts are only accepted
  // while at least one host is attached.
  Q_INVOKABLE void attachHost();
  Q_INVOKABLE void detachHost();
  bool hostAttached() const { return hosts_ > 0; }

  int count() const { return int(entries_.size()); }
  QString messageAt(int row) const;
  bool isErrorAt(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void countChanged();
  void hostAttachedChanged();

 private:
  struct Entry {
    quint64 key;
    QString message;
    bool isError;
    std::unique_ptr<Timer> timer;
  };

  void showEntry(const QString& message, bool isError, bool retry);
  void expire(quint64 key);
  Clock& clock_;
  FrameScheduler& frames_;
  std::vector<Entry> entries_;
  quint64 nextKey_ = 1;
  int hosts_ = 0;
};

// Shows a toast: the text alone gives the red error toast, isError false the
// green success toast. Blank texts are ignored, and so is every text while
// no service is set; never fails.
void showToast(const QString& message, bool isError = true);

}  // namespace nolu
