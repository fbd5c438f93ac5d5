/*
 * Each change made here, whether a new card, a fold or a copied code, ends in rebuild, which asks
 * buildView for a new map and announces it only when it differs from the last. Derived cards
 * override buildView and cardChanged and so reuse that path. User actions either change local
 * flags or go out through the host, which must outlive this object.
 */
#include "agent_chat/cardviews/ChatCardState.h"

#include "agent_chat/cardviews/CardViewRules.h"
#include "core/platform/Clipboard.h"
#include "core/prefs/ChatThinkingCollapseService.h"

namespace nolu {

ChatCardState::ChatCardState(ChatCardHost& host, QString messageId, ChatMessageCard card, bool mine, QObject* parent)
    : QObject(parent), host_(host), messageId_(std::move(messageId)), card_(std::move(card)), mine_(mine) {
  // Thinking cards share one fold, so a toggle made on one of them has to rebuild the others too.
  if (card_.type == ChatMessageCardType::thinking) {
    connect(&host_.thinking.get(), &ChatThinkingCollapseService::collapsedChanged, this, &ChatCardState::rebuild);
  }
  // A virtual call in a constructor can't reach an override, so a derived class must call rebuild
  // at the end of its own constructor.
  view_ = ChatCardState::buildView();
}

ChatCardState::~ChatCardState() = default;

QString ChatCardState::kind() const { return cardNameOfType(card_.type); }

void ChatCardState::setCard(const ChatMessageCard& card, bool mine) {
  const ChatMessageCard previous = card_;
  card_ = card;
  mine_ = mine;
  // The hook runs before rebuild, so a derived class can bring its own fields up to date for the
  // new card first.
  cardChanged(previous);
  rebuild();
}

void ChatCardState::answerSettled(const QString& answerId, bool accepted) {
  Q_UNUSED(answerId);
  Q_UNUSED(accepted);
}

QVariantMap ChatCardState::buildView() const {
  StaticCardFlags flags;
  flags.expanded = expanded_;
  flags.copied = copied_;
  flags.thinkingCollapsed = host_.thinking->collapsed();
  return staticCardView(card_, flags, host_.agentName.function());
}

void ChatCardState::rebuild() {
  QVariantMap next = buildView();
  if (next == view_) return;
  view_ = std::move(next);
  Q_EMIT changed();
}

QCoro::Task<ChatMessageCardActionResult> ChatCardState::runAction(QString value) {
  auto task = host_.runAction(ChatMessageCardAction{card_, std::move(value), messageId_});
  co_return co_await std::move(task);
}

void ChatCardState::open() {
  const bool opens = card_.type == ChatMessageCardType::userProfile || card_.type == ChatMessageCardType::conversation;
  if (opens) host_.openCard(messageId_);
}

void ChatCardState::toggle() {
  switch (card_.type) {
    case ChatMessageCardType::thinking:
      // One fold for every thinking card, kept across restarts.
      host_.thinking->toggle();
      break;
    case ChatMessageCardType::toolExecution: {
      // A run without a detail has nothing to unfold.
      const auto* tool = card_.as<ToolExecutionCardData>();
      if (!tool || tool->detail_text.isEmpty()) return;
      expanded_ = !expanded_;
      break;
    }
    case ChatMessageCardType::toolExecutionGroup:
      expanded_ = !expanded_;
      break;
    default:
      return;
  }
  // If the fold's signal has already rebuilt a thinking card, this finds an equal map and emits
  // nothing.
  rebuild();
}

void ChatCardState::copyCode() {
  const auto* pairing = card_.as<AgentPairingCard>();
  if (!pairing) return;
  host_.clipboard->setText(pairing->pairing_code.trimmed());
  copied_ = true;
  rebuild();
}

void ChatCardState::accept() {
  if (card_.type != ChatMessageCardType::callOwner) return;
  // The card stays as it is whatever the answer; the call side reports.
  [](ChatCardState* self) -> QCoro::Task<> {
    auto task = self->runAction(QStringLiteral("accept"));
    co_await std::move(task);
  }(this);
}

}  // namespace nolu
