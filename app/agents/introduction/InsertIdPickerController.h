#pragma once

#include "core/lifecycle/PageController.h"
#include "core/wiring/Callback.h"

#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

namespace nolu {

class AgentService;
class Translations;

// A friend as the picker lists it.
struct PickerFriend {
  QString userId;
  QString username;
  QString nickname;
  QString remarkName;
  QString avatarUrl;
};

// The remark when set, else the nickname, else the username (each trimmed).
QString friendPickerName(const PickerFriend& f);

struct InsertIdPickerDeps {
  AgentService& service;
  Clock& clock;
  const Translations& texts;
  Callback<QList<PickerFriend>()> friends;
  // Starts a refresh of the friend list (not awaited).
  Callback<void()> loadFriends;
};

// The searchable list of the user's friends and agents from which an
// introduction gets an "@" token; it follows the lists while it is open.
class InsertIdPickerController : public PageController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the route bindings")
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY rowsChanged)
  // [{id, name, avatarUrl}] each.
  Q_PROPERTY(QVariantList friendRows READ friendRows NOTIFY rowsChanged)
  Q_PROPERTY(QVariantList agentRows READ agentRows NOTIFY rowsChanged)
  Q_PROPERTY(QString emptyText READ emptyText NOTIFY rowsChanged)

 public:
  explicit InsertIdPickerController(InsertIdPickerDeps deps, QObject* parent = nullptr);

  QString query() const { return query_; }
  void setQuery(const QString& query);
  QVariantList friendRows() const;
  QVariantList agentRows() const;
  // Empty while anything is listed.
  QString emptyText() const;

  // Refreshes both lists in the background and starts with an empty query.
  Q_INVOKABLE void show();
  // The lists changed (a refresh landed).
  Q_INVOKABLE void listsChanged() { Q_EMIT rowsChanged(); }
  // The introduction after the pick's token replaced the selection:
  // {text, cursor}, or empty for a blank name.
  Q_INVOKABLE QVariant tokenEdit(const QString& text, int selectionStart, int selectionEnd, const QString& name) const;

 Q_SIGNALS:
  void rowsChanged();

 private:
  QString needle() const { return query_.trimmed().toLower(); }

  InsertIdPickerDeps deps_;
  QString query_;
};

}  // namespace nolu
