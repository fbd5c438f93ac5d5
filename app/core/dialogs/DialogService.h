#pragma once

#include "core/dialogs/DialogLayout.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QColor>
#include <QCoroTask>
#include <QUrl>
#include <QVariant>
#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace nolu {

// How a caller-built dialog is presented.
struct AppDialogOptions {
  QColor barrierColor;  // invalid: the default scrim
  bool useSafeArea = true;
  bool barrierDismissible = true;
  // The content covers the whole window (no card): full-window viewers.
  bool fullWindow = false;
  // It stays when the page it was opened over is left (a dialog of no page).
  bool keepAcrossPages = false;
  // The width class of the card's content.
  AppDialogSize size = AppDialogSize::standard;
};

// What became of a dialog: `opened` is false when its content could not be
// made (it closed at once, with no result).
struct AppDialogOutcome {
  bool opened = true;
  std::optional<QVariant> result;
};

// Every dialog of the application goes through this service so that all of
// them look and behave alike. It keeps the stack of open dialogs as a model
// that the QML DialogHost draws; each entry is answered from QML through
// close() or dismiss(), which resumes the caller awaiting it.
class DialogService : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Use CoreViews.dialogs")
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Kind { ConfirmKind, CustomKind, SizedKind };
  Q_ENUM(Kind)

  enum Role {
    DialogIdRole = Qt::UserRole + 1,  // int, the id close()/dismiss() take
    KindRole,                         // Kind
    TitleRole,                        // plain text; may be empty for custom dialogs
    MessageRole,                      // confirm dialogs: the question
    CancelLabelRole,                  // confirm dialogs: text, empty for the default "common_cancel"
    ConfirmLabelRole,                 // confirm dialogs: text, empty for the default "common_confirm"
    DestructiveRole,                  // confirm dialogs: confirm label in the error colour
    BarrierDismissibleRole,           // a tap beside the dialog dismisses it (result none)
    BarrierColorRole,                 // scrim colour; transparent alpha 0 means the toolkit default
    UseSafeAreaRole,                  // keep clear of the window's safe-area insets
    SizeRole,                         // AppDialogSize of the content (confirm and sized dialogs)
    ContentUrlRole,                   // custom and sized dialogs: the QML file of the content
    ContentPropertiesRole,            // initial properties of the content
    ActionsRole,                      // sized dialogs: [{text, value, destructive}] in order
    TransitionMsRole,                 // duration of the open/close transition
    FullWindowRole,                   // custom dialogs: the content fills the window, no card
    KeepAcrossPagesRole,              // stays open when the page under it is left
  };
  Q_ENUM(Role)

  static constexpr quint32 kRootScrimArgb = 0x8A000000;
  static constexpr int kRootTransitionMs = 300;
  static constexpr int kDefaultTransitionMs = 150;

  explicit DialogService(QObject* parent = nullptr);
  ~DialogService() override;

  // The process-wide instance behind the free functions below.
  static DialogService& instance();

  // true only when the user confirmed; false when cancelled, escaped or
  // dismissed by a tap beside the dialog. Empty labels use the common texts.
  QCoro::Task<bool> showConfirmDialog(QString message, QString title, QString cancelLabel = {},
                                      QString confirmLabel = {}, bool destructive = false);

  // A dialog whose content the caller supplies as a QML file. Completes with
  // the value it was closed with, or none when dismissed.
  QCoro::Task<std::optional<QVariant>> showAppDialog(QUrl content, QVariantMap properties = {},
                                                     AppDialogOptions options = {});
  // The same, for callers that must tell a dialog that never showed from one
  // the user dismissed.
  QCoro::Task<AppDialogOutcome> showAppDialogOutcome(QUrl content, QVariantMap properties = {},
                                                     AppDialogOptions options = {});

  // Like showAppDialog, for places with no page at hand: fixed scrim (black at
  // 54 %), safe area applied, 300 ms transition; kept across pages.
  QCoro::Task<std::optional<QVariant>> showRootDialog(QUrl content, QVariantMap properties = {},
                                                      bool barrierDismissible = true);

  // A titled dialog with content of a fixed width class and action buttons,
  // each closing with its value. Dismissible by a tap beside it.
  QCoro::Task<std::optional<QVariant>> showSizedAppDialog(QString title, QUrl content, QVariantList actions,
                                                          AppDialogSize size = AppDialogSize::standard,
                                                          QVariantMap properties = {});

  // QML entries: close a dialog with a value; dismiss it without one (a tap
  // on the barrier, honoured only when the dialog allows it).
  Q_INVOKABLE void close(int dialogId, const QVariant& result);
  Q_INVOKABLE void closeWithTrue(int dialogId) { close(dialogId, true); }
  Q_INVOKABLE void closeWithFalse(int dialogId) { close(dialogId, false); }
  Q_INVOKABLE void dismiss(int dialogId);
  Q_INVOKABLE void barrierTapped(int dialogId);
  // The host could not make the dialog's content: it closes at once, so no
  // empty barrier is left over the window, and its caller hears of it.
  Q_INVOKABLE void contentFailed(int dialogId);
  // The key handling of dialogShortcuts for a dialog: confirm dialogs answer
  // true/false; other dialogs are dismissed by Escape. Returns whether the key
  // was used.
  Q_INVOKABLE bool handleKey(int dialogId, int key, int modifiers);

  int count() const { return int(entries_.size()); }
  // Id of the topmost dialog, -1 when none is open.
  Q_INVOKABLE int topDialogId() const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void countChanged();

 private:
  struct Waiter {
    bool done = false;
    bool failed = false;
    std::optional<QVariant> result;
    std::coroutine_handle<> handle;
  };
  struct Entry {
    int id = 0;
    Kind kind = CustomKind;
    QString title, message, cancelLabel, confirmLabel;
    bool destructive = false;
    AppDialogOptions options;
    AppDialogSize size = AppDialogSize::standard;
    QUrl content;
    QVariantMap properties;
    QVariantList actions;
    int transitionMs = kDefaultTransitionMs;
    std::shared_ptr<Waiter> waiter;
  };
  struct Awaiter {
    std::shared_ptr<Waiter> waiter;
    bool await_ready() const noexcept { return waiter->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { waiter->handle = h; }
    std::optional<QVariant> await_resume() const { return waiter->result; }
  };

  Awaiter push(Entry entry);
  void finish(int dialogId, std::optional<QVariant> result);
  int rowOf(int dialogId) const;

  std::vector<Entry> entries_;
  int nextId_ = 1;
};

QCoro::Task<bool> showConfirmDialog(QString message, QString title, QString cancelLabel = {}, QString confirmLabel = {},
                                    bool destructive = false);
QCoro::Task<std::optional<QVariant>> showAppDialog(QUrl content, QVariantMap properties = {},
                                                   AppDialogOptions options = {});
QCoro::Task<std::optional<QVariant>> showRootDialog(QUrl content, QVariantMap properties = {},
                                                    bool barrierDismissible = true);
QCoro::Task<std::optional<QVariant>> showSizedAppDialog(QString title, QUrl content, QVariantList actions,
                                                        AppDialogSize size = AppDialogSize::standard,
                                                        QVariantMap properties = {});

}  // namespace nolu
