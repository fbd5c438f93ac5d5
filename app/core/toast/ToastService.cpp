/*
 * Holds the toasts as rows of a list model, each with its own timer, and passes showToast() calls
 * on to the registered service. show() trims the text and drops blanks, showEntry() adds a row if
 * a host is attached, and expire() takes it out again. Detaching the last host stops new toasts
 * but leaves the existing rows to their timers.
 */
#include "core/toast/ToastService.h"

#include "core/Clock.h"
#include "core/FrameScheduler.h"

#include <QPointer>

namespace nolu {

namespace {

ToastService* g_appToasts = nullptr;

}  // namespace

ToastService::ToastService(Clock& clock, FrameScheduler& frames, QObject* parent)
    : QAbstractListModel(parent), clock_(clock), frames_(frames) {}

ToastService::~ToastService() {
  // A service already replaced through setApp() must not clear its successor's registration.
  if (g_appToasts == this) g_appToasts = nullptr;
}

ToastService* ToastService::app() { return g_appToasts; }
void ToastService::setApp(ToastService* service) { g_appToasts = service; }

void ToastService::show(const QString& message, bool isError) {
  const QString trimmed = message.trimmed();
  if (trimmed.isEmpty()) return;
  showEntry(trimmed, isError, true);
}

void ToastService::showEntry(const QString& message, bool isError, bool retry) {
  if (!hostAttached()) {
    // Before the first frame there is nothing to draw on yet: one more try
    // after the next frame, then the toast is dropped without a trace.
    if (retry) {
      // The service may be gone by the next frame, so the callback checks a QPointer first;
      // passing false for retry rules out a second wait.
      QPointer<ToastService> self(this);
      frames_.afterNextFrame([self, message, isError] {
        if (self) self->showEntry(message, isError, false);
      });
    }
    return;
  }
  // The timer remembers the key, not the row, because rows shift: with keys 1 and 2 in rows 0 and
  // 1, the expiry of 1 moves 2 to row 0.
  const quint64 key = nextKey_++;
  const int row = count();
  beginInsertRows({}, row, row);
  // The lifetime counts from the request, not from the first frame showing it.
  auto timer = clock_.singleShot(kLifetimeMs, [this, key] { expire(key); });
  entries_.push_back(Entry{key, message, isError, std::move(timer)});
  endInsertRows();
  Q_EMIT countChanged();
}

void ToastService::expire(quint64 key) {
  for (int row = 0; row < count(); ++row) {
    if (entries_[size_t(row)].key != key) continue;
    beginRemoveRows({}, row, row);
    // The timer is inside its own timeout signal: let the event loop delete it.
    entries_[size_t(row)].timer.release()->deleteLater();
    entries_.erase(entries_.begin() + row);
    endRemoveRows();
    Q_EMIT countChanged();
    return;
  }
}

void ToastService::attachHost() {
  if (++hosts_ == 1) Q_EMIT hostAttachedChanged();
}

// Hosts are counted: after two attaches, one detach leaves the count at 1 and signals nothing. A
// surplus detach is ignored, so the count cannot go negative.
void ToastService::detachHost() {
  if (hosts_ == 0) return;
  if (--hosts_ == 0) Q_EMIT hostAttachedChanged();
}

QString ToastService::messageAt(int row) const {
  return row >= 0 && row < count() ? entries_[size_t(row)].message : QString();
}

bool ToastService::isErrorAt(int row) const { return row >= 0 && row < count() && entries_[size_t(row)].isError; }

// The list is flat: a valid parent is itself a row, and rows have no children.
int ToastService::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant ToastService::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const Entry& e = entries_[size_t(index.row())];
  switch (role) {
    case MessageRole:
    case Qt::DisplayRole:
      return e.message;
    case IsErrorRole:
      return e.isError;
    case KeyRole:
      return QVariant::fromValue(e.key);
    default:
      return {};
  }
}

QHash<int, QByteArray> ToastService::roleNames() const {
  return {{MessageRole, "message"}, {IsErrorRole, "isError"}, {KeyRole, "entryKey"}};
}

void showToast(const QString& message, bool isError) {
  if (ToastService* service = ToastService::app()) service->show(message, isError);
}

}  // namespace nolu
