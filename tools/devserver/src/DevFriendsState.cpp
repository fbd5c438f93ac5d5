// The friend side's kept state: a row per user (friendships, event log, QR
// code), one row of requests and blocks.
#include "DevFriends.h"
#include "DevStateJson.h"

namespace nolu::dev {

// Users are gathered from all three maps, so someone with only events or only a QR code still gets
// a row. A user found in several maps gets one row, because the names meet in a set.
void DevFriends::saveState(DevStateRows& rows) const {
  QSet<QString> users;
  for (auto it = links_.constBegin(); it != links_.constEnd(); ++it) users.insert(it.key());
  for (auto it = events_.constBegin(); it != events_.constEnd(); ++it) users.insert(it.key());
  for (auto it = qrCodes_.constBegin(); it != qrCodes_.constEnd(); ++it) users.insert(it.key());
  for (const QString& user : users) {
    Json links = Json::object();
    const QHash<QString, Link> mine = links_.value(user);
    QStringList friends = mine.keys();
    // QHash gives its keys in no dependable order; sorting them makes the same friendships go in
    // in the same order at each save.
    friends.sort();
    for (const QString& f : friends) {
      const Link& l = mine[f];
      links[jsStr(f)] =
          Json{{"remark", jsStr(l.remark)}, {"pinned", l.pinned}, {"pinned_at", l.pinnedAt}, {"since", l.since}};
    }
    Json events = Json::array();
    for (const Json& e : events_.value(user)) events.push_back(e);
    // The key is the prefix plus the user id: user "u7" is kept under "user/u7". restoreState cuts
    // off those five characters again, so prefix and cut must change together.
    rows[QStringLiteral("user/") + user] =
        Json{{"links", links}, {"events", events}, {"qr", jsStr(qrCodes_.value(user))}};
  }
  Json requests = Json::array();
  for (const Request& r : requests_)
    requests.push_back(Json{{"id", jsStr(r.id)},
                            {"from", jsStr(r.from)},
                            {"to", jsStr(r.to)},
                            {"message", jsStr(r.message)},
                            {"status", r.status},
                            {"created_at", r.createdAt}});
  // This row is written even when there are no requests or blocks, since it also carries the two
  // counters.
  rows[QStringLiteral("main")] = Json{{"requests", requests},
                                      {"blocks", jsList(blocks_)},
                                      {"next_request_id", nextRequestId_},
                                      {"link_order", linkOrder_}};
}

// Works on top of what is already held: links are overwritten field by field, while events and
// requests are appended. Restoring the same rows twice would therefore list events and requests
// twice.
void DevFriends::restoreState(const DevStateRows& rows) {
  for (const auto& [key, value] : rows) {
    if (key.startsWith(u"user/")) {
      const QString user = key.mid(5);
      const Json links = jsMember(value, "links", Json::object());
      for (auto it = links.begin(); it != links.end(); ++it) {
        // Both lookups create what is missing, so the user and the link come into being here.
        Link& l = links_[user][QString::fromStdString(it.key())];
        l.remark = jsText(*it, "remark");
        l.pinned = jsFlag(*it, "pinned");
        l.pinnedAt = jsInt(*it, "pinned_at");
        l.since = jsInt(*it, "since");
      }
      for (const Json& e : jsMember(value, "events", Json::array()))
        if (e.is_object()) events_[user].append(e);
      // An empty text means no code was held at saving, so no entry is made.
      if (const QString qr = jsText(value, "qr"); !qr.isEmpty()) qrCodes_.insert(user, qr);
    } else if (key == u"main") {
      for (const Json& r : jsMember(value, "requests", Json::array())) {
        Request request;
        request.id = jsText(r, "id");
        // A request without an id is dropped.
        if (request.id.isEmpty()) continue;
        request.from = jsText(r, "from");
        request.to = jsText(r, "to");
        request.message = jsText(r, "message");
        request.status = int(jsInt(r, "status"));
        request.createdAt = jsInt(r, "created_at");
        requests_.append(request);
      }
      blocks_ = jsStringSet(jsMember(value, "blocks"));
      // The larger value wins, so a counter never moves backwards: a saved 12 over a current 1
      // gives 12, and a current 15 stays 15.
      nextRequestId_ = qMax(nextRequestId_, jsInt(value, "next_request_id", nextRequestId_));
      linkOrder_ = qMax(linkOrder_, jsInt(value, "link_order", linkOrder_));
    }
  }
}

}  // namespace nolu::dev
