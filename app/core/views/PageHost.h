#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace nolu {

// What a page asks of the app around it: a toast, a confirmation, another
// page or its own close, a copied text, a web link opened after the link
// check. The composition gives the app's (the toast and dialog services, the
// root navigator, the clipboard, the link check).
class PageHost {
 public:
  virtual ~PageHost() = default;
  // An error-style toast (error false: a success toast).
  virtual void toast(const QString& text, bool error) = 0;
  // True only when the user confirmed; a destructive confirmation shows its
  // label in the error colour. An empty label: the common one.
  virtual QCoro::Task<bool> confirm(QString title, QString message, QString confirmLabel, bool destructive) = 0;
  // Opens a page over this one.
  virtual void openRoute(const QString& route, const QVariantMap& arguments) = 0;
  // Closes the page on top with a result, once the current event is done.
  virtual void closePage(const QVariant& result) = 0;
  // Copies a text to the clipboard as plain text.
  virtual void copyText(const QString& text) = 0;
  // Opens a web link after the link check; false when it could not be opened
  // (a link the user chose not to open is no failure).
  virtual QCoro::Task<bool> openLink(QString url) = 0;
};

}  // namespace nolu
