/*
 * Holds the open dialogs as rows of a list model and lets callers await their answers. The show
 * functions fill an Entry and push() it, which adds a row and returns an Awaiter on a shared
 * Waiter. Buttons, keys, barrier taps and failed content all end in finish(), which removes the
 * row, stores the result and resumes the caller. Dialogs are addressed by id, because rows shift
 * when an earlier one closes. The free functions at the end forward to one shared instance.
 */
#include "core/dialogs/DialogService.h"

namespace nolu {

DialogService::DialogService(QObject* parent) : QAbstractListModel(parent) {}

// Callers still waiting when the service goes (process end) are left
// suspended: resuming them here would run their code against a dying service.
DialogService::~DialogService() = default;

// Created on the first call and never deleted, so it is not torn down with the other statics at
// exit.
DialogService& DialogService::instance() {
  static DialogService* service = new DialogService();
  return *service;
}

DialogService::Awaiter DialogService::push(Entry entry) {
  // Ids count up and do not depend on the row, so a late event for a closed dialog finds no entry
  // instead of hitting another dialog.
  entry.id = nextId_++;
  entry.waiter = std::make_shared<Waiter>();
  // Taken before the entry is moved into the list. Entry and awaiter share the waiter, since the
  // entry is erased before the caller reads its result.
  auto waiter = entry.waiter;
  const int row = count();
  beginInsertRows({}, row, row);
  entries_.push_back(std::move(entry));
  endInsertRows();
  Q_EMIT countChanged();
  return Awaiter{std::move(waiter)};
}

QCoro::Task<bool> DialogService::showConfirmDialog(QString message, QString title, QString cancelLabel,
                                                   QString confirmLabel, bool destructive) {
  Entry e;
  e.kind = ConfirmKind;
  e.title = std::move(title);
  e.message = std::move(message);
  e.cancelLabel = std::move(cancelLabel);
  e.confirmLabel = std::move(confirmLabel);
  e.destructive = destructive;
  // A tap beside the dialog is allowed here because it ends as a no, just like cancelling.
  e.options.barrierDismissible = true;
  const std::optional<QVariant> result = co_await push(std::move(e));
  // Only an explicit true confirms; a dismissal (none) or any other value is a no.
  co_return result.has_value() && result->typeId() == QMetaType::Bool && result->toBool();
}

QCoro::Task<std::optional<QVariant>> DialogService::showAppDialog(QUrl content, QVariantMap properties,
                                                                  AppDialogOptions options) {
  Entry e;
  e.kind = CustomKind;
  e.content = std::move(content);
  e.properties = std::move(properties);
  e.options = options;
  // The view gets its size from the entry, not from the options, so it has to be copied over.
  e.size = options.size;
  co_return co_await push(std::move(e));
}

QCoro::Task<AppDialogOutcome> DialogService::showAppDialogOutcome(QUrl content, QVariantMap properties,
                                                                  AppDialogOptions options) {
  Entry e;
  e.kind = CustomKind;
  e.content = std::move(content);
  e.properties = std::move(properties);
  e.options = options;
  e.size = options.size;
  // Kept in a variable, unlike in showAppDialog, because the waiter's failed flag is read after
  // the answer has come. That flag tells content that could not be shown from a plain dismissal,
  // as both come without a result.
  Awaiter awaiter = push(std::move(e));
  std::optional<QVariant> result = co_await awaiter;
  co_return AppDialogOutcome{!awaiter.waiter->failed, std::move(result)};
}

QCoro::Task<std::optional<QVariant>> DialogService::showRootDialog(QUrl content, QVariantMap properties,
                                                                   bool barrierDismissible) {
  Entry e;
  e.kind = CustomKind;
  e.content = std::move(content);
  e.properties = std::move(properties);
  // The caller chooses only whether the barrier dismisses; scrim colour, safe area, transition
  // time and staying across pages are fixed for root dialogs.
  e.options.barrierColor = QColor::fromRgba(kRootScrimArgb);
  e.options.useSafeArea = true;
  e.options.barrierDismissible = barrierDismissible;
  e.options.keepAcrossPages = true;
  e.transitionMs = kRootTransitionMs;
  co_return co_await push(std::move(e));
}

QCoro::Task<std::optional<QVariant>> DialogService::showSizedAppDialog(QString title, QUrl content,
                                                                       QVariantList actions, AppDialogSize size,
                                                                       QVariantMap properties) {
  Entry e;
  e.kind = SizedKind;
  e.title = std::move(title);
  e.content = std::move(content);
  e.actions = std::move(actions);
  e.size = size;
  e.properties = std::move(properties);
  e.options.barrierDismissible = true;
  co_return co_await push(std::move(e));
}

int DialogService::rowOf(int dialogId) const {
  for (int row = 0; row < count(); ++row)
    if (entries_[size_t(row)].id == dialogId) return row;
  return -1;
}

// The one place where a dialog ends. The order matters: the row is removed and the model is
// consistent again before the caller resumes, because the caller's code runs inside resume() and
// may open or close dialogs itself.
void DialogService::finish(int dialogId, std::optional<QVariant> result) {
  const int row = rowOf(dialogId);
  if (row < 0) return;  // already answered: a late second click changes nothing
  // Holds the waiter beyond the erase below, which destroys the entry's own reference.
  auto waiter = entries_[size_t(row)].waiter;
  beginRemoveRows({}, row, row);
  entries_.erase(entries_.begin() + row);
  endRemoveRows();
  Q_EMIT countChanged();
  waiter->done = true;
  waiter->result = std::move(result);
  // The handle is taken out before resuming, so the caller is resumed once at most. It is empty
  // when nobody is suspended on the dialog; the result is then already stored in the waiter.
  if (auto h = std::exchange(waiter->handle, {})) h.resume();
}

// Any value passed here, even an invalid QVariant, arrives as a present result; only dismiss() and
// failed content give none.
void DialogService::close(int dialogId, const QVariant& result) { finish(dialogId, result); }

void DialogService::dismiss(int dialogId) { finish(dialogId, std::nullopt); }

void DialogService::contentFailed(int dialogId) {
  const int row = rowOf(dialogId);
  if (row < 0) return;
  // Set at once, while the removal is queued. If the dialog is closed by other means before that,
  // the outcome still reports the failure, and the queued finish() finds no row and does nothing.
  entries_[size_t(row)].waiter->failed = true;
  // Reported from inside the dialog's own item: it is removed once that
  // handler has returned.
  QMetaObject::invokeMethod(
      this, [this, dialogId] { finish(dialogId, std::nullopt); }, Qt::QueuedConnection);
}

void DialogService::barrierTapped(int dialogId) {
  const int row = rowOf(dialogId);
  if (row >= 0 && entries_[size_t(row)].options.barrierDismissible) dismiss(dialogId);
}

// True means the key was used up. Escape on a dialog that may not be dismissed also returns true,
// so it closes nothing and is not offered elsewhere. Enter on a dialog other than a confirm dialog
// returns false and stays free for its content.
bool DialogService::handleKey(int dialogId, int key, int modifiers) {
  const int row = rowOf(dialogId);
  if (row < 0) return false;
  const bool confirm = entries_[size_t(row)].kind == ConfirmKind;
  switch (dialogKeyAction(key, Qt::KeyboardModifiers(modifiers), confirm)) {
    case DialogKeyAction::confirm:
      close(dialogId, true);
      return true;
    case DialogKeyAction::cancel:
      // Escape answers a confirm dialog with an explicit false, whatever its barrier option; other
      // dialogs are dismissed without a result.
      if (confirm) {
        close(dialogId, false);
      } else if (entries_[size_t(row)].options.barrierDismissible) {
        dismiss(dialogId);
      }
      return true;
    case DialogKeyAction::none:
      break;
  }
  return false;
}

// New entries go to the end of the list, so the last one is on top; -1 means that no dialog is
// open.
int DialogService::topDialogId() const { return entries_.empty() ? -1 : entries_.back().id; }

// The list is flat: a valid parent is a row, and rows have no children.
int DialogService::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant DialogService::data(const QModelIndex& index, int role) const {
  // Turns away invalid, foreign and out-of-range indexes, so the access to entries_ below stays
  // within bounds.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const Entry& e = entries_[size_t(index.row())];
  switch (role) {
    case DialogIdRole:
      return e.id;
    case KindRole:
      return int(e.kind);
    case TitleRole:
      return e.title;
    case MessageRole:
      return e.message;
    case CancelLabelRole:
      return e.cancelLabel;
    case ConfirmLabelRole:
      return e.confirmLabel;
    case DestructiveRole:
      return e.destructive;
    case BarrierDismissibleRole:
      return e.options.barrierDismissible;
    case BarrierColorRole:
      // A colour that was never set is invalid; the view gets transparent in its place.
      return e.options.barrierColor.isValid() ? e.options.barrierColor : QColor(Qt::transparent);
    case UseSafeAreaRole:
      return e.options.useSafeArea;
    case SizeRole:
      return int(e.size);
    case ContentUrlRole:
      return e.content;
    case ContentPropertiesRole:
      return e.properties;
    case ActionsRole:
      return e.actions;
    case TransitionMsRole:
      return e.transitionMs;
    case FullWindowRole:
      // Only custom dialogs can fill the window; for the other kinds the option is ignored.
      return e.kind == CustomKind && e.options.fullWindow;
    case KeepAcrossPagesRole:
      return e.options.keepAcrossPages;
    default:
      return {};
  }
}

// QML delegates bind to these names, so a renamed one breaks them without a C++ compile error.
// SizeRole is called contentSize there.
QHash<int, QByteArray> DialogService::roleNames() const {
  return {{DialogIdRole, "dialogId"},
          {KindRole, "kind"},
          {TitleRole, "title"},
          {MessageRole, "message"},
          {CancelLabelRole, "cancelLabel"},
          {ConfirmLabelRole, "confirmLabel"},
          {DestructiveRole, "destructive"},
          {BarrierDismissibleRole, "barrierDismissible"},
          {BarrierColorRole, "barrierColor"},
          {UseSafeAreaRole, "useSafeArea"},
          {SizeRole, "contentSize"},
          {ContentUrlRole, "contentUrl"},
          {ContentPropertiesRole, "contentProperties"},
          {ActionsRole, "actions"},
          {TransitionMsRole, "transitionMs"},
          {FullWindowRole, "fullWindow"},
          {KeepAcrossPagesRole, "keepAcrossPages"}};
}

// Hands on the instance's task without being a coroutine itself; the arguments are moved into the
// member coroutine, which keeps them while the dialog is open.
QCoro::Task<bool> showConfirmDialog(QString message, QString title, QString cancelLabel, QString confirmLabel,
                                    bool destructive) {
  return DialogService::instance().showConfirmDialog(std::move(message), std::move(title), std::move(cancelLabel),
                                                     std::move(confirmLabel), destructive);
}

QCoro::Task<std::optional<QVariant>> showAppDialog(QUrl content, QVariantMap properties, AppDialogOptions options) {
  return DialogService::instance().showAppDialog(std::move(content), std::move(properties), options);
}

QCoro::Task<std::optional<QVariant>> showRootDialog(QUrl content, QVariantMap properties, bool barrierDismissible) {
  return DialogService::instance().showRootDialog(std::move(content), std::move(properties), barrierDismissible);
}

QCoro::Task<std::optional<QVariant>> showSizedAppDialog(QString title, QUrl content, QVariantList actions,
                                                        AppDialogSize size, QVariantMap properties) {
  return DialogService::instance().showSizedAppDialog(std::move(title), std::move(content), std::move(actions), size,
                                                      std::move(properties));
}

}  // namespace nolu
