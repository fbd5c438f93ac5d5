/*
 * Runs the "@" picker of a group chat's composer and turns mentions into data for sending. Input
 * changes go through onInputChanged, which looks for a trigger before the caret, filters
 * candidates_ and shows or hides the picker; a pick queues a text edit on the composer and
 * remembers id and name in inserted_. At send time inserted_ and the member list are compared with
 * the text, since a mention counts only while its "@name" is still there. resetAfterSend clears
 * inserted_, so mentionExtra and encodeMentions have to run before it.
 */
#include "chat/composer/ChatMentionCtrl.h"

#include "chat/ChatGroupCtrl.h"
#include "chat/ChatNamesCtrl.h"
#include "chat/ChatServices.h"
#include "chat/composer/ChatComposerCtrl.h"
#include "core/json/JsonReaders.h"

#include <QPointer>
#include <algorithm>

namespace nolu {
namespace {

// The agents list (own and shared) knows the agent.
}  // namespace

ChatMentionCtrl::ChatMentionCtrl(ChatMentionDeps deps, QObject* parent) : QObject(parent), d_(std::move(deps)) {
  rebuildMemberNames();
}

void ChatMentionCtrl::onGroupMembersChanged() {
  rebuildMemberNames();
  // A profile or member list arriving after the user closed the picker
  // leaves it closed.
  if (dismissed_) return;
  onInputChanged(d_.page.composer().value());
}

bool ChatMentionCtrl::agentListed(const QString& id) const {
  const ChatAgentDirectory* agents = &d_.agents;
  for (const auto& list : {agents->ownAgents(), agents->sharedAgents()}) {
    for (const AgentModel& a : list) {
      if (a.id.trimmed() == id) return true;
    }
  }
  return false;
}

// Shaped like a group member, so that display and pick handle it like the others; its member_id
// token is what tells it apart.
Json ChatMentionCtrl::allMembersCandidate() {
  return Json{{"member_id", kMentionAllToken.toStdString()},
              {"member_type", 1},
              {"nickname", kMentionAllName.toStdString()},
              {"builtin_kind", "mention_all"}};
}

QString ChatMentionCtrl::memberName(const Json& member) const {
  if (trimmedText(jsonField(member, "member_id")) == kMentionAllToken) return kMentionAllName;
  return d_.page.names().memberDisplayName(member).trimmed();
}

QVariantList ChatMentionCtrl::candidateRows() const {
  QVariantList rows;
  rows.reserve(qsizetype(candidates_.size()));
  for (const Json& m : candidates_) {
    const QString id = trimmedText(jsonField(m, "member_id"));
    QString kind = QStringLiteral("user");
    // The token is tested before member_type, because the all-members entry carries type 1 and
    // would come out as a user.
    if (id == kMentionAllToken)
      kind = QStringLiteral("all");
    else if (readJsonIntOr(jsonField(m, "member_type"), 1) == 2)
      kind = QStringLiteral("agent");
    rows.append(QVariantMap{
        {QStringLiteral("memberId"), id}, {QStringLiteral("name"), memberName(m)}, {QStringLiteral("kind"), kind}});
  }
  return rows;
}

void ChatMentionCtrl::setPickerVisible(bool visible) {
  if (pickerVisible_ == visible) return;
  pickerVisible_ = visible;
  Q_EMIT pickerChanged();
}

void ChatMentionCtrl::setHighlight(int index) {
  if (highlight_ == index) return;
  highlight_ = index;
  Q_EMIT highlightChanged();
}

void ChatMentionCtrl::closePicker() {
  setPickerVisible(false);
  setHighlight(0);
}

// The flag holds back onGroupMembersChanged alone. The next onInputChanged clears it, so typing on
// can open the picker again.
void ChatMentionCtrl::dismissPicker() {
  closePicker();
  dismissed_ = true;
}

void ChatMentionCtrl::onInputChanged(const EditingValue& value) {
  dismissed_ = false;
  const QString& text = value.text;
  // A pick made during a composition is remembered before its text is in
  // the input; pruning waits until the queued edits have run.
  if (d_.page.composer().pendingEditCount() == 0)
    inserted_.erase(std::remove_if(inserted_.begin(), inserted_.end(),
                                   [&](const InsertedMention& m) { return !textContainsMentionToken(text, m.name); }),
                    inserted_.end());
  if (!d_.page.isGroup()) {
    closePicker();
    return;
  }
  const int length = int(text.size());
  if (value.selectionBase >= 0 && value.selectionExtent >= 0 && value.selectionBase <= length &&
      value.selectionExtent <= length) {
    // Only the text up to the caret matters: for "hi @bo" with the caret at 6, the trigger is at 3
    // and the query is "bo".
    const QString before = text.left(value.selectionExtent);
    const int pos = findMentionTrigger(before);
    if (pos >= 0) {
      triggerPos_ = pos;
      query_ = before.mid(pos + 1);
      filterCandidates(query_);
      setPickerVisible(!candidates_.empty());
      Q_EMIT pickerChanged();
      return;
    }
  }
  closePicker();
  triggerPos_ = -1;
}

bool ChatMentionCtrl::allMembersEntryAllowed(const QString& q) const {
  // The page's count is used while it is at least 1; otherwise the size of the loaded list stands
  // in. With two members or fewer the entry is left out. A part of the word is enough: "al"
  // matches "all".
  const int count = d_.page.groupMemberCount() >= 1 ? d_.page.groupMemberCount() : int(d_.groupMembers.size());
  if (count <= 2) return false;
  return q.isEmpty() || kMentionAllName.contains(q) || QStringLiteral("all").contains(q);
}

void ChatMentionCtrl::filterCandidates(const QString& query) {
  const QString own = d_.page.ownId();
  const QString q = query.toLower();
  std::vector<Json> out;
  if (allMembersEntryAllowed(q)) out.push_back(allMembersCandidate());
  for (const Json& m : d_.groupMembers) {
    const QString id = trimmedText(jsonField(m, "member_id"));
    // An entry without an id could not be mentioned, and the user is not offered to themselves.
    // While the own id is unknown, nobody is left out on that ground.
    if (id.isEmpty() || (!own.isEmpty() && id == own)) continue;
    const QString name = d_.memberNames.value(id, id).toLower();
    if (name.contains(q) || id.toLower().contains(q)) out.push_back(m);
  }
  candidates_ = std::move(out);
  setHighlight(0);
  Q_EMIT pickerChanged();
}

void ChatMentionCtrl::pickAt(int index) {
  if (index < 0 || index >= int(candidates_.size())) return;
  // A copy, because a filter run during the pick would replace candidates_ and leave a reference
  // dangling.
  const Json member = candidates_[std::size_t(index)];
  pick(member);
}

// Replaces the "@" and the query with the full name, then forgets the trigger, so a second call
// before the next input change does nothing. An empty name, or a caret that moved before the
// trigger, only closes the picker.
void ChatMentionCtrl::pick(const Json& member) {
  if (triggerPos_ < 0) return;
  const QString name = memberName(member);
  const QString id = trimmedText(jsonField(member, "member_id"));
  const EditingValue now = d_.page.composer().value();
  const int trigger = triggerPos_;
  if (now.selectionExtent >= 0 && now.selectionExtent <= int(now.text.size()) && now.selectionExtent >= trigger &&
      !name.isEmpty()) {
    const QString insertion = QLatin1Char('@') + name + QLatin1Char(' ');
    // The "@" and query as they stand now. A composition open at this moment
    // commits its characters at the caret before the queued edit runs; they
    // stay after the mention instead of being swallowed as part of the query.
    const QString typed = now.text.mid(trigger, now.selectionExtent - trigger);
    d_.page.composer().enqueueTextEdit(
        [trigger, typed, insertion](const EditingValue& v) {
          const int extent = v.selectionExtent;
          if (extent < 0 || extent > int(v.text.size()) || extent < trigger) return v;
          int replaceEnd = extent;
          int caretShift = 0;
          // With "hi @bo", trigger 3 and typed "@bo", picking Bob gives "hi @Bob " with the caret
          // at 8. If a composition first commits "x", the text is "hi @box": replaceEnd is 6,
          // caretShift is 1, and the result "hi @Bob x" has the caret at 9. When the typed part no
          // longer matches, everything from the trigger to the caret is replaced.
          if (v.text.mid(trigger, typed.size()) == typed && extent >= trigger + int(typed.size())) {
            replaceEnd = trigger + int(typed.size());
            caretShift = extent - replaceEnd;
          }
          EditingValue out = EditingValue::collapsedAt(v.text.left(trigger) + insertion + v.text.mid(replaceEnd),
                                                       trigger + int(insertion.size()) + caretShift);
          return out;
        },
        true);
    closePicker();
    triggerPos_ = -1;
    if (!id.isEmpty()) rememberInsertedMention(id, name);
    return;
  }
  closePicker();
  triggerPos_ = -1;
}

// Tells the caller whether a row exists at the highlight. Visibility is not looked at, and
// candidates_ stays filled after closePicker, so check pickerVisible first.
bool ChatMentionCtrl::pickHighlighted() {
  if (highlight_ < 0 || highlight_ >= int(candidates_.size())) return false;
  pickAt(highlight_);
  return true;
}

void ChatMentionCtrl::moveHighlightDown() {
  if (candidates_.empty()) return;
  setHighlight(highlight_ + 1 < int(candidates_.size()) ? highlight_ + 1 : 0);
}

void ChatMentionCtrl::moveHighlightUp() {
  if (candidates_.empty()) return;
  setHighlight(highlight_ < 1 ? int(candidates_.size()) - 1 : highlight_ - 1);
}

void ChatMentionCtrl::rememberInsertedMention(const QString& rawId, const QString& rawName) {
  const InsertedMention entry{rawId.trimmed(), rawName.trimmed()};
  if (entry.id.isEmpty() || entry.name.isEmpty() || inserted_.contains(entry)) return;
  inserted_.append(entry);
}

// ---------------------------------------------------------------- the sender

std::optional<std::pair<QString, QString>> ChatMentionCtrl::buildMentionTarget(bool isSelf, const QString& senderId,
                                                                               const QString& senderName,
                                                                               qint64 senderType) const {
  const QString own = d_.page.ownId();
  // An agent's name falls back step by step: the member's display name, the name passed in, the
  // page's name for the agent, and at last "Agent " plus the id. An agent with an id therefore
  // gets a target in each case.
  if (senderType == 2) {
    const QString id = senderId.trimmed();
    if (id.isEmpty()) return std::nullopt;
    QString name;
    if (const Json* m = d_.page.findMember(id, 2)) name = d_.page.names().memberDisplayName(*m).trimmed();
    if (name.isEmpty()) name = senderName.trimmed();
    if (name.isEmpty()) name = d_.page.agentNameOf(id).trimmed();
    if (name.isEmpty()) name = QStringLiteral("Agent ") + id;
    return std::make_pair(id, name);
  }
  if (senderType != 1) return std::nullopt;
  QString id = senderId.trimmed();
  // For the user's own message the known own id replaces the given one, and the check below then
  // rejects it. While the own id is unknown, the placeholder "me" is cleared, so that it cannot go
  // out as a member id.
  if (isSelf) {
    if (!own.isEmpty())
      id = own;
    else if (id == QLatin1String("me"))
      id.clear();
  }
  if (id.isEmpty() || id == own) return std::nullopt;
  QString name;
  if (const Json* m = d_.page.findMember(id, 1)) name = d_.page.names().memberDisplayName(*m).trimmed();
  if (name.isEmpty()) name = senderName.trimmed();
  if (name.isEmpty()) name = id;
  return std::make_pair(id, name);
}

QCoro::Task<> ChatMentionCtrl::mentionSender(bool isSelf, QString senderId, QString senderName, qint64 senderType) {
  // The controller may be gone after the wait, so self is tested before d_ is touched. The strings
  // are parameters by value for the same reason: the caller's may no longer exist when the
  // coroutine resumes.
  QPointer<ChatMentionCtrl> self(this);
  if (!d_.page.isGroup()) {
    co_await d_.page.group().refreshSessionDetail(true);
    if (!self || self->d_.page.isClosed() || !self->d_.page.isGroup()) co_return;
  }
  const auto target = buildMentionTarget(isSelf, senderId, senderName, senderType);
  if (target) insertMentionOf(target->first, target->second);
}

void ChatMentionCtrl::insertMentionOf(const QString& rawId, const QString& rawName) {
  const QString id = rawId.trimmed();
  const QString name = rawName.trimmed();
  if (id.isEmpty() || name.isEmpty()) return;
  // Works on the value current when the edit runs and replaces its selection. A space goes in
  // front only after a non-separator, and behind unless a separator follows: "hi" with the caret
  // at 2 becomes "hi @Bob " with the caret at 8.
  d_.page.composer().enqueueTextEdit(
      [name](const EditingValue& value) {
        const EditingValue v = clampEditingValue(value);
        const QString before = v.text.left(v.selectionStart());
        const QString after = v.text.mid(v.selectionEnd());
        QString insertion;
        if (!before.isEmpty() && !isMentionSeparator(before.back())) insertion += QLatin1Char(' ');
        insertion += QLatin1Char('@') + name;
        if (after.isEmpty() || !isMentionSeparator(after.front())) insertion += QLatin1Char(' ');
        return EditingValue::collapsedAt(before + insertion + after, int(before.size() + insertion.size()));
      },
      true);
  rememberInsertedMention(id, name);
  closePicker();
  triggerPos_ = -1;
}

// ---------------------------------------------------------------- at send time

QStringList ChatMentionCtrl::collectMentionIds(const QString& text) const {
  // Picked mentions come first in pick order, then typed ones in member order, each id once. The
  // all-members token gives no id; its name goes into allNames, so that a member who shares that
  // name is not mentioned by it.
  QStringList ids;
  QSet<QString> allNames;
  for (const InsertedMention& m : inserted_) {
    if (m.id.isEmpty() || !textContainsMentionToken(text, m.name)) continue;
    if (m.id == kMentionAllToken) {
      allNames.insert(m.name);
    } else if (!ids.contains(m.id)) {
      ids.append(m.id);
    }
  }
  for (const QString& id : typedMentionIds(text, allNames)) {
    if (!id.isEmpty() && !ids.contains(id)) ids.append(id);
  }
  return ids;
}

QStringList ChatMentionCtrl::typedMentionIds(const QString& text, const QSet<QString>& skipNames) const {
  QStringList out;
  const auto& members = d_.groupMembers;
  if (members.empty() || !text.contains(QLatin1Char('@'))) return out;
  QStringList order;
  QHash<QString, QString> idByName;
  QSet<QString> ambiguous;
  for (const Json& m : members) {
    const QString id = trimmedText(jsonField(m, "member_id"));
    if (id.isEmpty()) continue;
    const QString name = d_.page.names().memberDisplayName(m).trimmed();
    if (name.isEmpty()) continue;
    // Two ids under one name make it ambiguous, and a typed "@name" then mentions neither of them;
    // a pick still can, as it carries the id.
    auto it = idByName.constFind(name);
    if (it == idByName.cend()) {
      idByName.insert(name, id);
      order.append(name);
    } else if (*it != id) {
      ambiguous.insert(name);
    }
  }
  for (const QString& name : order) {
    if (ambiguous.contains(name) || skipNames.contains(name)) continue;
    const QString id = idByName.value(name);
    if (out.contains(id)) continue;
    // A typed mention counts only with its "@" at a word start: the "@" of
    // "mail a@Bob.org" mentions nobody.
    const QString token = QLatin1Char('@') + name;
    const QString t = text.trimmed();
    bool found = false;
    for (qsizetype from = 0; !found;) {
      const qsizetype hit = t.indexOf(token, from);
      if (hit < 0) break;
      const qsizetype end = hit + token.size();
      found = (end == t.size() || isMentionSeparator(t[end])) && isMentionStart(t, hit);
      // A rejected hit moves the search on: in "@Bobby @Bob" the hit at 0 fails because "b"
      // follows, the search resumes at 4, and the hit at 7 ends with the text and counts.
      from = end;
    }
    if (found) out.append(id);
  }
  return out;
}

bool ChatMentionCtrl::mentionAllPresent(const QString& text) const {
  return std::any_of(inserted_.cbegin(), inserted_.cend(), [&](const InsertedMention& m) {
    return m.id == kMentionAllToken && textContainsMentionToken(text, m.name);
  });
}

std::optional<Json> ChatMentionCtrl::mentionExtra(const QString& text) const {
  if (!d_.page.isGroup()) return std::nullopt;
  const bool all = mentionAllPresent(text);
  const QStringList ids = collectMentionIds(text);
  if (!all && ids.isEmpty()) return std::nullopt;
  Json extra = Json::object();
  if (all) extra["mention_all"] = true;
  if (!ids.isEmpty()) {
    Json list = Json::array();
    for (const QString& id : ids) list.push_back(id.toStdString());
    extra["mention_user_ids"] = list;
  }
  return extra;
}

QString ChatMentionCtrl::encodeMentions(const QString& text) const {
  if (inserted_.isEmpty() || !text.contains(QLatin1Char('@'))) return text;
  QList<InsertedMention> sorted = inserted_;
  // Longer names go first, so that "@Ann Lee" is replaced before "@Ann" could match its beginning.
  // Sorting a copy keeps inserted_ in pick order.
  std::stable_sort(sorted.begin(), sorted.end(), compareByNameLengthDesc);
  QString out = text;
  for (const InsertedMention& m : sorted) {
    // The all-members mention stays as text, and mentionExtra reports it with a flag. Typed
    // mentions are not in inserted_, so their names stay in the text too.
    if (m.id != kMentionAllToken) out = replaceMentionToken(out, m.name, m.id);
  }
  return out;
}

void ChatMentionCtrl::resetAfterSend() {
  closePicker();
  triggerPos_ = -1;
  inserted_.clear();
}

void ChatMentionCtrl::updateTargetAgent(const QString& text) {
  QString target;
  if (d_.page.isGroup()) {
    const QStringList ids = collectMentionIds(text);
    // Two agents, or an agent and a person, give no target. The all-members mention yields no id,
    // so one agent next to it still becomes the target.
    if (ids.size() == 1) {
      const QString id = ids.first().trimmed();
      if (!id.isEmpty() && d_.agentMemberIds.contains(id) && agentListed(id)) target = id;
    }
  }
  if (target == targetAgentId_) return;
  targetAgentId_ = target;
  Q_EMIT targetAgentChanged();
}

void ChatMentionCtrl::rebuildMemberNames() {
  auto& names = d_.memberNames;
  names.clear();
  for (const Json& m : d_.groupMembers) {
    const QString id = trimmedText(jsonField(m, "member_id"));
    if (!id.isEmpty()) names.insert(id, d_.page.names().memberDisplayName(m));
  }
}

}  // namespace nolu
