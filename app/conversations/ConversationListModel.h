#pragma once

#include "conversations/ConversationRow.h"
#include "conversations/view/BatchedListModel.h"

#include <QAbstractListModel>
#include <QList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

namespace nolu {

// The key an avatar's colour comes from: the peer of a private session (an
// agent's marked as such), else the session; every page that shows a
// conversation's avatar colours it by this key.
QString conversationAvatarKey(const SessionModel& s);

// What a tile shows beyond the row's own fields: names, previews, avatars and
// markers that come from caches and services. The list controller answers;
// lookups may start background fetches and raise a revision later.
class ConversationRowPresenter {
 public:
  virtual ~ConversationRowPresenter() = default;
  virtual QString rowDisplayTitleOf(const ConversationRow& row) = 0;
  virtual QString rowPreviewText(const ConversationRow& row) = 0;
  virtual QString formatConversationTime(qint64 epochMs) const = 0;
  virtual QString rowAvatarUrlOf(const ConversationRow& row) = 0;
  // Group rows: up to 9 maps {member_id, member_type, display_name,
  // avatar_url}; empty for a private row or while they are being fetched.
  virtual QVariantList rowMembersOf(const ConversationRow& row) = 0;
  virtual bool rowHasDraft(const ConversationRow& row) const = 0;
  // An agent answers a call of a session of the row for the user.
  virtual bool rowHasDelegatedCall(const ConversationRow& row) const = 0;
  virtual bool rowIsFavorite(const ConversationRow& row) const = 0;
  // Live activity (an agent working) in any session of the row.
  virtual bool rowIsActive(const ConversationRow& row) const = 0;
};

// The conversation list's rows for the view. Row identity is the row key:
// a new row list is applied as removals, moves, insertions and in-place
// changes, so a delegate follows its row when it changes place. The order
// and every folding rule come from the controller; this class only tells
// the view about each change, with as few moves as the new order allows
// (the rows of the longest run kept in order stay where they are), inside
// one batch per new list.
class ConversationListModel : public BatchedListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role {
    KeyRole = Qt::UserRole + 1,  // the row key ("private:2:<id>", "session:<id>", "visitor:group")
    SessionIdRole,               // the representative session's id (what the tile opens)
    SessionIdsRole,              // ids of every session folded into the row
    SessionTypeRole,             // the representative session's type ("private", "group")
    TitleRole,                   // the title shown on the tile
    PreviewRole,                 // the plain preview line (streamed text while a reply streams)
    ActivityTimeRole,            // epoch ms: newest of updated_at and last_message_time
    TimeLabelRole,               // "HH:mm", a weekday, "MM/dd" or "" (no time)
    UnreadCountRole,             // unread messages, muted sessions included
    BadgeCountRole,              // unread messages the badge counts (muted left out)
    BadgeTextRole,               // "" (no badge), the count, or "99+"
    HasMentionRole,              // an unread message mentions the user
    HasMutedUnreadRole,          // unread messages the badge does not count
    IsMutedRole,
    IsPinnedRole,
    PinnedAtRole,        // epoch ms
    ThreadCountRole,     // sessions of the entry (never below the folded sessions' count when unknown)
    IsVisitorGroupRole,  // the folded row of website visitors
    IsVisitorRole,       // the representative session is a visitor session
    IsGroupRole,         // a group row (not private)
    PeerIdRole,          // the private peer's id or ""
    PeerTypeRole,        // 1 a person, 2 an agent, 0 unknown
    AvatarKeyRole,       // the key the placeholder colour derives from
    AvatarColorRole,     // the placeholder colour
    AvatarUrlRole,       // the peer's avatar image or ""
    MembersRole,         // group member avatars (see ConversationRowPresenter)
    HasDraftRole,        // a session of the row has a draft
    IsFavoriteRole,      // the representative session is a favourite
    IsActiveRole,        // live activity in a session of the row
    HasVoiceCallRole,    // an agent is on a call of a session of the row for the user
  };
  Q_ENUM(Role)

  explicit ConversationListModel(QObject* parent = nullptr);

  // Not owned; may be null (the derived roles are then empty).
  void setPresenter(ConversationRowPresenter* presenter) { presenter_ = presenter; }

  int count() const { return int(rows_.size()); }
  const QList<ConversationRow>& rows() const { return rows_; }
  const ConversationRow& at(int index) const { return rows_[index]; }
  Q_INVOKABLE int indexOfKey(const QString& key) const;
  // The row's roles by name, for menus and dialogs; empty when out of range.
  Q_INVOKABLE QVariantMap get(int index) const;

  // Brings the rows to `next`, matching rows by key.
  void setRows(const QList<ConversationRow>& next);
  // The derived roles may have changed (names, avatars, streamed previews,
  // the clock's day): every row is told, none is rebuilt.
  void refreshPresentation();
  // Only the rows `which` picks are told that `roles` may have changed (in
  // runs of neighbouring rows); the others are not redrawn.
  void refreshRowsWhere(const std::function<bool(const ConversationRow&)>& which, const QList<int>& roles);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void countChanged();

 private:
  void moveOutOfOrderRows(const QList<ConversationRow>& next);
  void replaceRow(int i, const ConversationRow& next);
  const ConversationRow& rowAt(int index) const { return order_.isEmpty() ? rows_[index] : rows_[order_[index]]; }

  QList<ConversationRow> rows_;
  // While rows move: the index in rows_ of the row shown at each place.
  QList<int> order_;
  ConversationRowPresenter* presenter_ = nullptr;
};

}  // namespace nolu
