#pragma once
// Who the search page's rows name, as the tests set it.
#include "conversations/search/LocalSearchController.h"

#include <QHash>

namespace nolu::testing {

struct SearchPeopleStandIn : LocalSearchPeople {
  QString currentUserId() const override { return me; }
  QString ownName() const override { return myName; }
  QString ownAvatarUrl() const override { return myAvatar; }
  QString displayNameOf(const QString& id) const override { return names.value(id); }
  QString avatarUrlOf(const QString& id) const override { return avatars.value(id); }
  QString me = QStringLiteral("u1");
  QString myName = QStringLiteral("Me");
  QString myAvatar;
  QHash<QString, QString> names, avatars;
};

}  // namespace nolu::testing
