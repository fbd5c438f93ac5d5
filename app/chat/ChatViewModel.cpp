/*
 * Turns a window of messages into the snapshot the list renders. Each text is parsed to a card
 * through a cache, cards that ask for an action are dropped unless a session agent sent them, and
 * four grouping passes then fold statuses, answers and tool runs into the card they belong to. The
 * last walks link each shown row to the one before it and index the rows by key and id. The steps
 * depend on this order: grouping must see the cards left after the drop, and the row links need
 * the rows that grouping hid. Rows are named by their position in the window throughout, so a
 * result only fits the window it was built from.
 */
#include "chat/ChatViewModel.h"

#include "chat/view/ChatRowRules.h"

#include "chat/ChatRowKeys.h"
#include "core/json/JsonReaders.h"

namespace nolu {
namespace {

using CardList = std::vector<std::optional<ChatMessageCard>>;
using CardKind = ChatMessageCardType;

bool viewModelIs(const CardList& cards, std::size_t i, CardKind type) { return cards[i] && cards[i]->type == type; }

// Whether a message may be a "nolu:" link (the scheme is read case-blind):
// the rest of the window's texts are not parsed as URLs at every build.
bool mayBeNoluLink(const MessageModel& m) {
  return QStringView(m.content).trimmed().startsWith(u"nolu:", Qt::CaseInsensitive);
}

// Works in two walks: the first notes where each approval stands, the second attaches the
// statuses. With an approval at row 2, a running status at row 4 and a terminal one at row 6, rows
// 4 and 6 are hidden and row 2 gets a card holding both.
ChatDisplayGroups groupExecApprovals(const CardList& cards) {
  ChatDisplayGroups out;
  QHash<QString, int> approvalAt;
  for (std::size_t i = 0; i < cards.size(); ++i) {
    if (!viewModelIs(cards, i, CardKind::execApproval)) continue;
    const QString id = cards[i]->text("approval_id");
    // The first card with an approval id is the one that collects its statuses; a repeated card
    // stays as it is.
    if (!id.isEmpty() && !approvalAt.contains(id)) approvalAt.insert(id, int(i));
  }
  if (approvalAt.isEmpty()) return out;
  std::map<int, std::pair<std::optional<Json>, std::optional<Json>>> approvalSlots;  // resolution, execution
  for (std::size_t j = 0; j < cards.size(); ++j) {
    if (!viewModelIs(cards, j, CardKind::execStatus)) continue;
    auto it = approvalAt.constFind(cards[j]->text("approval_id"));
    // A status that stands before its approval, or whose approval is not in the window, stays a
    // row of its own.
    if (it == approvalAt.cend() || *it >= int(j)) continue;
    auto& approvalSlot = approvalSlots[*it];
    // One slot for each kind: a later status of the same kind replaces the earlier one, while both
    // rows are hidden.
    if (isTerminalApprovalStatus(cards[j]->text("status")))
      approvalSlot.first = cards[j]->data;
    else
      approvalSlot.second = cards[j]->data;
    out.hiddenIndexes.insert(int(j));
  }
  for (const auto& [a, approvalSlot] : approvalSlots) {
    // The change is made on a copy, so the parsed card in the list keeps its own data.
    ChatMessageCard copy = *cards[std::size_t(a)];
    if (approvalSlot.first) copy.data["resolutionStatus"] = *approvalSlot.first;
    if (approvalSlot.second) copy.data["executionStatus"] = *approvalSlot.second;
    out.replacementCards[a] = std::move(copy);
  }
  return out;
}

// One walk in window order, since submissions and statuses refer back to cards already passed. A
// submission sets the card's directory and its own row stays visible; a session status goes onto
// the card and its row is hidden.
ChatDisplayGroups groupOpenSessionCards(const std::vector<MessageModel>& window, const CardList& cards) {
  ChatDisplayGroups out;
  int latestCard = -1;
  int latestBound = -1;
  QHash<QString, int> byInstance;
  std::map<int, QString> boundDir;
  std::map<int, std::optional<Json>> statusOf;
  for (std::size_t k = 0; k < cards.size(); ++k) {
    const int i = int(k);
    if (viewModelIs(cards, k, CardKind::agentOpenSession)) {
      const QString instance = cards[k]->text("card_instance_id");
      if (!instance.isEmpty()) byInstance.insert(instance, i);
      const QString path = cards[k]->text("submitted_path");
      if (!path.isEmpty()) {
        boundDir[i] = path;
        latestBound = i;
      } else {
        // A new card without a path ends the earlier binding, so a status that names no card is
        // not put on an older one.
        latestBound = -1;
      }
      latestCard = i;
    } else if (const auto submission = parseOpenSessionSubmission(window[k])) {
      int target = latestCard;
      // A submission that names a card not seen yet is ignored; it does not fall back to the
      // latest card.
      if (!submission->cardInstanceId.isEmpty()) target = byInstance.value(submission->cardInstanceId, -1);
      if (target >= 0) {
        boundDir[target] = submission->cwd;
        // A new submission starts over: the status of the previous one no longer describes this
        // card.
        statusOf.erase(target);
        latestBound = target;
      }
    } else if (viewModelIs(cards, k, CardKind::agentStatus) && cards[k]->text("category") == QLatin1String("session")) {
      const QString instance = cards[k]->text("card_instance_id");
      const int target = instance.isEmpty() ? latestBound : byInstance.value(instance, -1);
      if (target >= 0) {
        statusOf[target] = cards[k]->data;
        out.hiddenIndexes.insert(i);
      }
    }
  }
  QSet<int> touched;
  for (const auto& [i, _] : boundDir) touched.insert(i);
  for (const auto& [i, _] : statusOf) touched.insert(i);
  for (int i : touched) {
    ChatMessageCard copy = *cards[std::size_t(i)];
    auto dir = boundDir.find(i);
    if (dir != boundDir.end()) copy.data["submitted_path"] = dir->second.toStdString();
    auto status = statusOf.find(i);
    // Written for each touched card, as null when there is no status, so a card that was
    // resubmitted shows none until the next one comes.
    copy.data["statusCard"] = status != statusOf.end() && status->second ? *status->second : Json();
    out.replacementCards[i] = std::move(copy);
  }
  return out;
}

// Matches replies and question statuses to a question by its request id. The question must come
// first in the window, because the ids are collected during the same walk. Reply rows are left
// visible, while the rows of matched statuses are hidden.
ChatDisplayGroups groupAgentQuestions(const std::vector<MessageModel>& window, const CardList& cards) {
  ChatDisplayGroups out;
  QHash<QString, int> byRequest;
  std::map<int, AgentQuestionReply> answers;
  std::map<int, Json> statusOf;
  for (std::size_t k = 0; k < cards.size(); ++k) {
    if (viewModelIs(cards, k, CardKind::agentQuestion)) {
      const QString id = cards[k]->text("request_id");
      if (!id.isEmpty()) byRequest.insert(id, int(k));
      continue;
    }
    if (const auto reply = mayBeNoluLink(window[k]) ? parseAgentQuestionReplyLink(window[k]) : std::nullopt;
        reply && byRequest.contains(reply->requestId)) {
      const int q = byRequest.value(reply->requestId);
      answers[q] = *reply;
      // A status from before this reply is dropped; only one that comes after the latest reply is
      // shown on the card.
      statusOf.erase(q);
      continue;
    }
    if (viewModelIs(cards, k, CardKind::agentStatus) && cards[k]->text("category") == QLatin1String("question")) {
      const QString ref = cards[k]->text("reference_id");
      if (!ref.isEmpty() && byRequest.contains(ref)) {
        statusOf[byRequest.value(ref)] = cards[k]->data;
        out.hiddenIndexes.insert(int(k));
      }
    }
  }
  QSet<int> touched;
  for (const auto& [i, _] : answers) touched.insert(i);
  for (const auto& [i, _] : statusOf) touched.insert(i);
  for (int i : touched) {
    ChatMessageCard copy = *cards[std::size_t(i)];
    auto a = answers.find(i);
    // With only a status and no reply, the summary hands back the texts the card already has, so
    // the writes below leave them as they were.
    const AnswerSummary s =
        answerSummary(copy, a == answers.end() ? std::nullopt : std::optional<AgentQuestionReply>(a->second));
    copy.data["submitted_answer"] = s.answer.toStdString();
    copy.data["submitted_accept_text"] = s.acceptText.toStdString();
    copy.data["submitted_cancel_text"] = s.cancelText.toStdString();
    // Each question's answer, under its key, so a closed card marks the
    // options that were chosen (also when it is drawn again later).
    if (a != answers.end()) copy.data["submitted_values"] = submittedValues(copy, a->second);
    auto st = statusOf.find(i);
    copy.data["statusCard"] = st != statusOf.end() ? st->second : Json();
    out.replacementCards[i] = std::move(copy);
  }
  return out;
}

// Folds neighbouring tool cards of one sender into a group on the first row. If rows 3, 4 and 5
// form a run, row 3 gets the group and rows 4 and 5 are hidden; a single card stays as it is. Any
// other message in between ends the run, even one that another pass hides, since the passes do not
// see each other's results.
ChatDisplayGroups groupToolExecutionCards(const std::vector<MessageModel>& window, const CardList& cards,
                                          const QString& ownUserId) {
  ChatDisplayGroups out;
  const QString own = ownUserId.trimmed();
  auto startsRun = [&](std::size_t i) {
    // The user's own tool cards are never grouped; with no user id given, nobody's are left out.
    return viewModelIs(cards, i, CardKind::toolExecution) && (own.isEmpty() || window[i].sender_id.trimmed() != own);
  };
  std::size_t i = 0;
  while (i < cards.size()) {
    if (!startsRun(i)) {
      ++i;
      continue;
    }
    const QString sender = window[i].sender_id.trimmed();
    std::size_t end = i + 1;
    while (end < cards.size() && startsRun(end) && window[end].sender_id.trimmed() == sender) ++end;
    if (end - i >= 2) {
      ChatMessageCard group;
      group.type = CardKind::toolExecutionGroup;
      Json children = Json::array();
      ToolExecutionGroupCard record;
      for (std::size_t k = i; k < end; ++k) {
        children.push_back(cards[k]->data);
        // The JSON list gets each card of the run, the typed record only those that carry tool
        // data, so the two may differ in length.
        if (const auto* tool = cards[k]->as<ToolExecutionCardData>()) record.children.append(*tool);
      }
      // Must be copied before the children are moved away on the next line.
      group.data["latest"] = children.back();
      group.data["children"] = std::move(children);
      group.record = std::move(record);
      out.replacementCards[int(i)] = std::move(group);
      for (std::size_t k = i + 1; k < end; ++k) out.hiddenIndexes.insert(int(k));
    }
    i = end;
  }
  return out;
}

}  // namespace

ChatCardParseCache::ChatCardParseCache(ChatCardParser parser)
    : parser_(parser ? std::move(parser) : ChatCardParser(&parseChatMessageCard)) {}

std::vector<std::optional<ChatMessageCard>> ChatCardParseCache::cardsFor(const std::vector<MessageModel>& window) {
  std::vector<QString> rowKeys;
  rowKeys.reserve(window.size());
  for (const MessageModel& m : window) rowKeys.push_back(messageRowKey(m));
  return cardsFor(window, rowKeys);
}

// Reuses a card while its row still has the same text and parses it again when the text changed,
// as for a message edited in place. The keys seen on the way decide which entries are kept at the
// end.
std::vector<std::optional<ChatMessageCard>> ChatCardParseCache::cardsFor(const std::vector<MessageModel>& window,
                                                                         const std::vector<QString>& rowKeys) {
  std::vector<std::optional<ChatMessageCard>> out;
  if (window.empty()) {
    entries_.clear();
    return out;
  }
  out.reserve(window.size());
  QSet<QString> keys;
  keys.reserve(qsizetype(window.size()));
  for (std::size_t i = 0; i < window.size(); ++i) {
    const MessageModel& m = window[i];
    const QString& key = rowKeys[i];
    keys.insert(key);
    auto it = entries_.find(key);
    if (it != entries_.end() && it->content == m.content) {
      out.push_back(it->card);
      continue;
    }
    ++parses_;
    // A text that holds no card is stored as well, so ordinary messages are not parsed again at
    // each build.
    Entry e{m.content, parser_(m.content)};
    out.push_back(e.card);
    entries_.insert(key, std::move(e));
  }
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (!keys.contains(it.key()))
      it = entries_.erase(it);
    else
      ++it;
  }
  return out;
}

bool isTerminalApprovalStatus(const QString& status) { return isApprovalOutcomeStatus(status); }

// The key is the trimmed field key or, when that is blank, the question's index as text, such as
// 2. Questions without an answer are left out of the object.
Json submittedValues(const ChatMessageCard& q, const AgentQuestionReply& reply) {
  Json out = Json::object();
  const auto* card = q.as<AgentQuestionCard>();
  if (!card || !reply.action.isEmpty()) return out;
  for (const AgentQuestionItem& question : card->questions) {
    const QString key =
        question.field_key.trimmed().isEmpty() ? QString::number(question.index) : question.field_key.trimmed();
    QString value;
    for (const auto& [k, v] : reply.entries)
      if (k == key) value = v.trimmed();
    // A bare value names no question, so it can only be assigned when the card has exactly one.
    if (value.isEmpty() && card->questions.size() == 1) value = reply.value.trimmed();
    if (!value.isEmpty()) out[key.toStdString()] = value.toStdString();
  }
  return out;
}

// The first case that fits decides: no reply, accept, cancel, a plain value, then the entries.
// Accept and cancel fill only their own text and leave the others empty, which clears an earlier
// answer when the caller writes all three to the card.
AnswerSummary answerSummary(const ChatMessageCard& q, const std::optional<AgentQuestionReply>& reply) {
  if (!reply) return {q.text("submitted_answer"), q.text("submitted_accept_text"), q.text("submitted_cancel_text")};
  if (reply->action == QLatin1String("accept")) {
    const QString own = q.text("submitted_accept_text");
    return {QString(), own.isEmpty() ? QStringLiteral("Done") : own, QString()};
  }
  if (reply->action == QLatin1String("cancel")) {
    const QString own = q.text("submitted_cancel_text");
    return {QString(), QString(), own.isEmpty() ? QStringLiteral("Cancelled") : own};
  }
  if (!reply->value.trimmed().isEmpty()) return {reply->value, QString(), QString()};
  auto entryValue = [&](const QString& key) {
    for (const auto& [k, v] : reply->entries) {
      if (k == key) return v.trimmed();
    }
    return QString();
  };
  QStringList lines;
  // Keyed by field key, else by the question's index (the sender's, else its
  // place among the questions from 1), as the card writes its entries.
  if (const auto* card = q.as<AgentQuestionCard>()) {
    const bool single = card->questions.size() == 1;
    for (const AgentQuestionItem& question : card->questions) {
      const QString key =
          question.field_key.trimmed().isEmpty() ? QString::number(question.index) : question.field_key.trimmed();
      const QString value = entryValue(key);
      if (value.isEmpty()) continue;
      // A lone question needs no header before its answer. With several, each answered one gives a
      // line such as Region: north.
      if (single) return {value, QString(), QString()};
      lines.append(question.header.trimmed() + QStringLiteral(": ") + value);
    }
  }
  // No entry matched a question, or the card has no question data: the values are listed without
  // headers, in the reply's order.
  if (lines.isEmpty()) {
    for (const auto& [k, v] : reply->entries) {
      if (!v.isEmpty()) lines.append(v);
    }
  }
  return {lines.join(QLatin1Char('\n')), QString(), QString()};
}

ChatDisplayGroups buildChatDisplayGroups(const std::vector<MessageModel>& window, const CardList& cards,
                                         const QString& ownUserId) {
  ChatDisplayGroups out;
  if (window.empty()) return out;
  // Each pass reads the same parsed cards and replaces only rows of its own card kind, so the
  // passes do not compete for a row.
  const ChatDisplayGroups passes[] = {groupExecApprovals(cards), groupOpenSessionCards(window, cards),
                                      groupAgentQuestions(window, cards),
                                      groupToolExecutionCards(window, cards, ownUserId)};
  for (const ChatDisplayGroups& pass : passes) {
    for (const auto& [i, card] : pass.replacementCards) out.replacementCards[i] = card;  // a later pass wins
    out.hiddenIndexes.unite(pass.hiddenIndexes);
  }
  return out;
}

bool isSessionAgentMessage(const MessageModel& m, const QString& ownUserId, const QSet<QString>& sessionAgentIds) {
  const QString sender = m.sender_id.trimmed();
  // The sender is trimmed before the lookup, so the set must hold trimmed ids. An empty set
  // matches nobody.
  return m.sender_type == 2 && !sender.isEmpty() && sender != ownUserId.trimmed() && sessionAgentIds.contains(sender);
}

ChatViewModel ChatViewModelBuilder::build(const std::vector<MessageModel>& window, const QString& ownUserId,
                                          const QSet<QString>& sessionAgentIds) {
  // The explicit copy selects the overload that takes the messages over; passing the window itself
  // would call this one again without end.
  return build(std::vector<MessageModel>(window), ownUserId, sessionAgentIds);
}

ChatViewModel ChatViewModelBuilder::build(std::vector<MessageModel>&& messages, const QString& ownUserId,
                                          const QSet<QString>& sessionAgentIds) {
  ChatViewModel vm;
  vm.messages = std::move(messages);
  // Read from the snapshot from here on, as the messages parameter has been moved from.
  const std::vector<MessageModel>& window = vm.messages;
  if (window.empty()) {
    cache_.clear();
    return vm;
  }
  // Each row's key is made once: the cards are cached by it and the rows indexed.
  std::vector<QString> rowKeys;
  rowKeys.reserve(window.size());
  for (const MessageModel& m : window) rowKeys.push_back(messageRowKey(m));
  // These are copies of the cached cards: one dropped below is still in the cache and comes back
  // without parsing once its sender counts as a session agent.
  vm.cards = cache_.cardsFor(window, rowKeys);
  for (std::size_t i = 0; i < window.size(); ++i) {
    // A card asking the user to act for an agent is only a link when anyone
    // else posted it.
    auto& card = vm.cards[i];
    if (card && isActionableCardType(card->type) && !isSessionAgentMessage(window[i], ownUserId, sessionAgentIds))
      card.reset();
  }
  vm.displayGroups = buildChatDisplayGroups(window, vm.cards, ownUserId);
  const std::size_t n = window.size();
  vm.previousVisibleIndex.assign(n, -1);
  int last = -1;
  for (std::size_t i = 0; i < n; ++i) {
    // Rows folded into a card another row shows are not rows of their own.
    if (isHiddenChatMessage(window[i], sessionAgentIds) || vm.displayGroups.hiddenIndexes.contains(int(i))) continue;
    // Such a row breaks the chain: neither it nor the next shown row has a previous one. If all
    // five rows are shown and row 2 is of this type, the result is -1, 0, -1, -1, 3.
    if (window[i].msg_type == 3) {
      last = -1;
      continue;
    }
    vm.previousVisibleIndex[i] = last;
    last = int(i);
  }
  vm.hasLaterNonUserMessage.assign(n, false);
  vm.indexByRowKey.reserve(qsizetype(n));
  bool laterNonUser = false;
  // The test comes before the decrement, so the unsigned counter ends after row 0 without wrapping
  // into the loop. Hidden rows are indexed too.
  for (std::size_t k = n; k-- > 0;) {
    const MessageModel& m = window[k];
    vm.indexByRowKey.insert(rowKeys[k], int(k));  // walking backwards: the smaller index wins
    const QString id = m.msg_id.trimmed();
    if (!id.isEmpty()) vm.indexById.insert(id, int(k));
    const QString client = m.client_msg_id.value_or(QString()).trimmed();
    if (!client.isEmpty()) vm.indexById.insert(client, int(k));
    // Stored before this row is counted, so a row never counts itself. Sender types 1, 2, 1 give
    // true, false, false.
    vm.hasLaterNonUserMessage[k] = laterNonUser;
    if (m.sender_type != 1) laterNonUser = true;
  }
  return vm;
}

}  // namespace nolu
