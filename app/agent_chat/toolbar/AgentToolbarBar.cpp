/*
 * Turns a session's toolbar snapshot into list rows for the view and carries taps on those rows
 * back out. Changes to the toolbars, the work queue, the open chat or the colours lead to
 * rebuild(), which decorates and groups the items, works out text and tone, and hands the rows to
 * the model. The model then edits its list in place, in portions when many are new. Taps come back
 * as row numbers: tap() and chooseOption() pair the row with the snapshot kept by the last
 * rebuild, and runTap() asks, signals the view, calls a dependency or sends the action.
 */
#include "agent_chat/toolbar/AgentToolbarBar.h"

#include "agent_chat/queue/AgentWorkQueue.h"
#include "agent_chat/toolbar/AgentToolbars.h"
#include "agent_chat/toolbar/ToolbarProgress.h"
#include "core/i18n/Translations.h"
#include "im/ImService.h"

namespace nolu {

// ---------------------------------------------------------------- model

QVariant AgentToolbarItemsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size()) return {};
  const Row& r = rows_[index.row()];
  switch (role) {
    case ItemIdRole:
      return r.item.item_id;
    case KindRole:
      return r.kind;
    case LabelRole:
      return r.label;
    case BadgeRole:
      return r.badge;
    case TooltipRole:
      return r.item.tooltip;
    case IconRole:
      return r.icon;
    case LoadingRole:
      return r.item.loading;
    case InactiveRole:
      return r.inactive;
    case BackgroundRole:
      return r.tone.background;
    case ForegroundRole:
      return r.tone.foreground;
    case GroupStartRole:
      return r.groupStart;
    case AccessibleNameRole: {
      // What a screen reader says: the visible text, else the tooltip; a
      // count alone is said with what it counts.
      QString name = r.label.isEmpty() ? r.item.tooltip : r.label;
      // The queue item is named by its purpose first: with label "3" and no tooltip the result is
      // the translated queue title, then ", 3".
      if (r.item.local_action == QLatin1String("show_queue")) {
        const QString what = r.item.tooltip.isEmpty() ? i18n("chat_queue_title") : r.item.tooltip;
        name = r.label.isEmpty() ? what : what + QStringLiteral(", ") + r.label;
      }
      // A progress row gets no label from rebuild(), so without a tooltip its ring text serves;
      // the item id is the last resort before the name would be empty.
      if (name.isEmpty()) name = r.ringLabel;
      if (name.isEmpty()) name = r.item.item_id;
      if (!r.badge.isEmpty()) name += QStringLiteral(", ") + r.badge;
      return name;
    }
    case OptionCountRole:
      return int(r.item.options.size());
    case UsesSheetRole:
      // Must use the same threshold as tap(), so that the control announces the kind of chooser
      // that a tap really opens.
      return r.item.options.size() >= kToolbarSelectSheetMinOptions;
    case RingLabelRole:
      return r.ringLabel;
    case PercentRole:
      return r.item.percent;
    case WindowMsRole:
      return double(r.windowMs);
    case ResetAtMsRole:
      return double(r.resetAtMs);
    case GroupKeyRole:
      return r.groupKey;
    default:
      return {};
  }
}

// The names delegates bind to. A new role needs an entry here as well as a case in data(),
// otherwise the view cannot reach it.
QHash<int, QByteArray> AgentToolbarItemsModel::roleNames() const {
  return {{ItemIdRole, "itemId"},
          {KindRole, "kind"},
          {LabelRole, "label"},
          {BadgeRole, "badge"},
          {TooltipRole, "tooltip"},
          {IconRole, "icon"},
          {LoadingRole, "loading"},
          {InactiveRole, "inactive"},
          {BackgroundRole, "background"},
          {ForegroundRole, "foreground"},
          {GroupStartRole, "groupStart"},
          {AccessibleNameRole, "accessibleName"},
          {OptionCountRole, "optionCount"},
          {UsesSheetRole, "usesSheet"},
          {RingLabelRole, "ringLabel"},
          {PercentRole, "percent"},
          {WindowMsRole, "windowMs"},
          {ResetAtMsRole, "resetAtMs"},
          {GroupKeyRole, "groupKey"}};
}

// Replaces the goal, not the visible list: step() moves rows_ towards target_, and a newer call
// simply changes where a step already queued will go.
void AgentToolbarItemsModel::setRows(QList<Row> rows) {
  target_ = std::move(rows);
  step();
}

void AgentToolbarItemsModel::step() {
  // A long run of new items comes kRowsATurn at a time, one event loop turn
  // each: every row makes its control on the UI thread, and 64 at once held
  // the window for a frame's time and more.
  const auto sameItem = [](const Row& a, const Row& b) { return a.item.item_id == b.item.item_id && a.kind == b.kind; };
  // Counts matching rows at both ends by id and kind alone; a row whose text or tone changed still
  // matches and needs no new control.
  qsizetype head = 0;
  while (head < target_.size() && head < rows_.size() && sameItem(target_[head], rows_[head])) ++head;
  qsizetype tail = 0;
  while (tail < target_.size() - head && tail < rows_.size() - head &&
         sameItem(target_[target_.size() - 1 - tail], rows_[rows_.size() - 1 - tail]))
    ++tail;
  // The rest fits in one turn. A step still queued from earlier then finds equal lists, and
  // apply() returns at once.
  if (target_.size() - head - tail <= kRowsATurn) {
    apply(target_);
    return;
  }
  // Shows the next portion with the unchanged tail kept in place. With a portion of 8 and 20 new
  // rows in an empty list, the steps show 8, then 16, then 20, because the rows already placed
  // count as head the next time.
  apply(target_.first(head + kRowsATurn) + target_.last(tail));
  // One queued step is enough, since it reads target_ when it runs and so picks up whatever was
  // set last.
  if (stepQueued_) return;
  stepQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the call, so that step() can queue its own successor.
        stepQueued_ = false;
        step();
      },
      Qt::QueuedConnection);
}

void AgentToolbarItemsModel::apply(QList<Row> rows) {
  if (rows == rows_) return;
  // Rows keep their delegates while their item stays: only the run between
  // the unchanged ends is removed and inserted (a reset would make every
  // control of the bar anew for each snapshot).
  const auto sameItem = [](const Row& a, const Row& b) { return a.item.item_id == b.item.item_id && a.kind == b.kind; };
  const qsizetype before = rows_.size();
  qsizetype head = 0;
  while (head < rows.size() && head < rows_.size() && sameItem(rows[head], rows_[head])) ++head;
  // The tail is limited to what the head left over, so no row counts twice: going from A, A to A
  // gives head 1 and tail 0, and row 1 is removed.
  qsizetype tail = 0;
  while (tail < rows.size() - head && tail < rows_.size() - head &&
         sameItem(rows[rows.size() - 1 - tail], rows_[rows_.size() - 1 - tail]))
    ++tail;
  const qsizetype removed = rows_.size() - head - tail;
  const qsizetype added = rows.size() - head - tail;
  // Removal comes before insertion, and each change to rows_ sits between its begin and end call,
  // as QAbstractItemModel requires; views would otherwise hold wrong row numbers.
  if (removed > 0) {
    beginRemoveRows({}, int(head), int(head + removed - 1));
    rows_.remove(head, removed);
    endRemoveRows();
  }
  if (added > 0) {
    beginInsertRows({}, int(head), int(head + added - 1));
    // The gap is filled before endInsertRows(), because new delegates may read their data as soon
    // as that signal arrives.
    rows_.insert(head, added, Row{});
    for (qsizetype i = head; i < head + added; ++i) rows_[i] = rows[i];
    endInsertRows();
  }
  qsizetype first = -1, last = -1;
  // Both lists now have the same length and the same items in the same places. What still differs
  // is content in kept rows, reported as one span from the first to the last difference; unchanged
  // rows between them are included.
  for (qsizetype i = 0; i < rows.size(); ++i) {
    if (rows_[i] == rows[i]) continue;
    if (first < 0) first = i;
    last = i;
  }
  rows_ = std::move(rows);
  if (first >= 0) Q_EMIT dataChanged(index(int(first)), index(int(last)));
  // Replacing two rows by two others leaves the count as it was, so nothing is emitted then.
  if (rows_.size() != before) Q_EMIT countChanged();
}

// ---------------------------------------------------------------- bar

AgentToolbarBar::AgentToolbarBar(AgentToolbarBarDeps deps, QObject* parent)
    : QObject(parent), d_(std::move(deps)), items_(this) {
  const QString sid = d_.sessionId.trimmed();
  // An empty id stands for a change that concerns this session too. The queue signal below has no
  // such case and must match exactly.
  connect(&d_.toolbars, &AgentToolbars::changed, this, [this, sid](const QString& changed) {
    if (changed.isEmpty() || changed == sid) rebuild();
  });
  connect(&d_.queue, &AgentWorkQueue::changed, this, [this, sid](const QString& changed) {
    if (changed == sid) rebuild();
  });
  connect(&d_.im.openChat(), &OpenChat::sessionChanged, this, &AgentToolbarBar::rebuild);
  rebuild();
}

// A runTap() waiting on a dialog can resume after the bar is gone; its guard then reads false and
// it leaves the members alone.
AgentToolbarBar::~AgentToolbarBar() { alive_.invalidate(); }

ToolbarMetrics AgentToolbarBar::metrics() const {
  return toolbarMetrics(compact_, windowWidth_ < kToolbarNarrowWidth, windowWidth_, textScale_);
}

// Reads the properties by reflection, so one added to ToolbarMetrics appears here under its own
// name without a change. Starting at propertyOffset() leaves out inherited ones.
QVariantMap AgentToolbarBar::metricsMap() const {
  const ToolbarMetrics m = metrics();
  QVariantMap map;
  const QMetaObject& meta = ToolbarMetrics::staticMetaObject;
  for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
    const QMetaProperty p = meta.property(i);
    map.insert(QString::fromLatin1(p.name()), p.readOnGadget(&m));
  }
  return map;
}

void AgentToolbarBar::setWindowWidth(double width) {
  if (qFuzzyCompare(width, windowWidth_)) return;
  // Taken before the width is stored, to detect a crossing of the narrow limit. Metrics follow
  // each change of width, while rows are rebuilt just on such a crossing.
  const bool narrowBefore = windowWidth_ < kToolbarNarrowWidth;
  windowWidth_ = width;
  Q_EMIT metricsChanged();
  if (narrowBefore != (windowWidth_ < kToolbarNarrowWidth)) rebuild();
}

void AgentToolbarBar::setTextScale(double scale) {
  if (qFuzzyCompare(scale, textScale_)) return;
  textScale_ = scale;
  Q_EMIT metricsChanged();
}

// Tones are computed from the palette and stored in the rows, so a new colour needs a rebuild.
// changed() is emitted here as well, because rebuild() emits it only when visibility or
// compactness changes.
#define NOLU_TOOLBAR_COLOUR_SETTER(name, member) \
  void AgentToolbarBar::name(const QColor& c) {  \
    if (c == member) return;                     \
    member = c;                                  \
    rebuild();                                   \
    Q_EMIT changed();                            \
  }
NOLU_TOOLBAR_COLOUR_SETTER(setPrimaryColour, primary_)
NOLU_TOOLBAR_COLOUR_SETTER(setOnSurfaceColour, onSurface_)
NOLU_TOOLBAR_COLOUR_SETTER(setSurfaceColour, surface_)
NOLU_TOOLBAR_COLOUR_SETTER(setDisabledColour, disabled_)
#undef NOLU_TOOLBAR_COLOUR_SETTER

void AgentToolbarBar::rebuild() {
  const QString sid = d_.sessionId.trimmed();
  std::optional<AgentToolbarSnapshot> shown;
  std::optional<AgentToolbarSnapshot> received;
  // While another chat is open both snapshots stay empty, which yields no rows and hides the bar.
  if (d_.im.openChat().isOpen(sid)) {
    received = d_.toolbars.agentToolbarFor(sid);
    // The shown snapshot also depends on the audit state. The received one is kept beside it
    // because compaction blocking is judged against that.
    shown = displayedAgentToolbar(sid, received, d_.audit());
  }
  const bool compact = shown && isCompactCodexToolbar(*shown);
  QList<AgentToolbarItemsModel::Row> rows;
  if (shown) {
    const QString pending = d_.toolbars.pendingItemOf(sid);
    const int queued = d_.queue.countOf(sid);
    QList<AgentToolbarItem> decorated;
    // Decoration with the pending item and queue count comes before grouping, so the groups and
    // rows are built from the decorated copies.
    for (const AgentToolbarItem& item : shown->items) decorated.append(decorateToolbarItem(item, sid, pending, queued));
    const bool agentWorking = d_.agentWorking();
    bool firstGroup = true;
    for (const ToolbarGroup& group : groupToolbarItems(decorated)) {
      bool first = true;
      for (const AgentToolbarItem& item : group.items) {
        AgentToolbarItemsModel::Row row;
        row.item = item;
        row.groupKey = group.key;
        // Marks where a new group begins, except at the very start: groups of two and three items
        // mark row 2 alone, counting from 0.
        row.groupStart = first && !firstGroup;
        first = false;
        row.icon = toolbarIconFor(item.icon);
        row.tone = toolbarItemTone(palette(), item.variant, item.selected);
        if (item.kind == QLatin1String("select")) {
          row.kind = QStringLiteral("select");
          row.inactive = isSelectInactive(item);
          // Selects keep their text in compact mode, with the helper choosing its form; plain
          // buttons below lose both label and badge.
          row.label = selectMainText(item, compact);
          row.badge = selectSidePill(item, compact);
        } else if (isProgressItem(item)) {
          row.kind = QStringLiteral("progress");
          row.inactive = item.disabled || item.loading || isCompactionBlocked(item, *received, agentWorking);
          row.ringLabel = progressItemLabel(item.center_text, item.percent);
          // Replaces the tone set above, leaving out the selected state for progress items.
          row.tone = toolbarItemTone(palette(), item.variant, false);
          // The window length and the reset time are set together or not at all, so the view
          // doesn't get one without the other.
          if (const auto window = toolbarRateLimitWindow(item)) {
            if (const auto reset = parseRateLimitResetTime(item.progress_detail)) {
              row.windowMs = *window;
              row.resetAtMs = *reset;
            }
          }
        } else {
          row.kind = QStringLiteral("button");
          row.inactive = item.isInactive();
          if (!compact) {
            row.label = isToolbarValueControl(item) ? toolbarValueLabel(item) : toolbarItemLabel(item);
            row.badge = toolbarItemBadge(item);
          }
        }
        // Comes last so that the inactive look overrides variant and selection for all three
        // kinds.
        if (row.inactive) row.tone = toolbarInactiveTone(palette());
        rows.append(std::move(row));
      }
      firstGroup = false;
    }
  }
  // A snapshot without items counts as not shown. Its copies are dropped too, which makes tap()
  // and chooseOption() do nothing.
  const bool shownNow = !rows.isEmpty();
  const bool stateChanged = shownNow != shown_ || compact != compact_;
  displayed_ = shownNow ? shown : std::nullopt;
  received_ = shownNow ? received : std::nullopt;
  // The snapshots are stored before this call, so handlers of the model's signals already see the
  // ones that belong to the new rows.
  items_.setRows(std::move(rows));
  if (stateChanged) {
    // Compared before compact_ is overwritten. Both fields are then stored before the signals,
    // since metrics() reads compact_ and listeners may ask for it at once.
    const bool compactChanged = compact != compact_;
    shown_ = shownNow;
    compact_ = compact;
    if (compactChanged) Q_EMIT metricsChanged();
    Q_EMIT changed();
  }
}

// Returns null for a row outside the list, which callers must check. The pointer leads into the
// model's list and lasts until that list next changes, so it must not be kept across a wait.
const AgentToolbarItemsModel::Row* AgentToolbarBar::rowAt(int row) const {
  if (row < 0 || row >= items_.count()) return nullptr;
  return &items_.rows()[row];
}

void AgentToolbarBar::send(const QString& event, const AgentToolbarItem& item, const AgentToolbarSnapshot& snapshot,
                           const QString& optionId) {
  d_.toolbars.sendAgentToolbarAction(event, item, d_.sessionId, snapshot, optionId);
}

void AgentToolbarBar::tap(int row) {
  const AgentToolbarItemsModel::Row* r = rowAt(row);
  if (!r || r->inactive || !displayed_) return;
  if (r->kind == QLatin1String("select")) {
    if (r->item.options.size() >= kToolbarSelectSheetMinOptions) {
      Q_EMIT selectSheetRequested(row);
    } else {
      Q_EMIT selectMenuRequested(row);
    }
    return;
  }
  // Worked out again at the tap, because the agent may have started or stopped working since the
  // row was built.
  const bool blocked =
      r->kind == QLatin1String("progress") && received_ && isCompactionBlocked(r->item, *received_, d_.agentWorking());
  runTap(r->item, *displayed_, blocked);
}

// Takes item and snapshot by value: a dialog can stay open while rebuild() replaces the rows and
// displayed_, and the action sent must still match what was tapped. After each wait for an answer,
// alive is tested before any member is used.
QCoro::Task<> AgentToolbarBar::runTap(AgentToolbarItem item, AgentToolbarSnapshot snapshot, bool compactionBlocked) {
  const LivenessGuard alive = alive_.guard();
  const auto ask = [this](QString title, QString message, QString confirm, bool destructive) -> QCoro::Task<bool> {
    auto asking = d_.confirm(std::move(title), std::move(message), std::move(confirm), destructive);
    co_return co_await std::move(asking);
  };
  if (isProgressItem(item)) {
    // The plan either shows the details or asks before sending a click; any other kind ends here
    // without effect.
    const ProgressTap plan = progressTapFor(item, compactionBlocked, d_.nowMs());
    if (plan.kind == ProgressTap::ShowDetail) {
      const ToolbarTone tone = toolbarItemTone(palette(), item.variant, false);
      Q_EMIT progressDetailRequested(plan.title, plan.percent, plan.detail, tone.foreground);
    } else if (plan.kind == ProgressTap::ConfirmAndSend) {
      auto asking = ask(threadCompactConfirmTitle(item), threadCompactConfirmText(item), QString(), true);
      const bool confirmed = co_await std::move(asking);
      if (alive && confirmed) send(QStringLiteral("click"), item, snapshot);
    }
    co_return;
  }
  // Known local actions are handled in this chain and send no toolbar action; an unknown or empty
  // one falls through to the last branch and is sent as a click.
  const QString local = item.local_action;
  if (local == QLatin1String("client:command_list")) {
    // The signal needs a row number but the coroutine holds just a copy of the item, so the row is
    // looked up again by id.
    for (int i = 0; i < items_.count(); ++i) {
      if (items_.rows()[i].item.item_id == item.item_id) Q_EMIT commandListRequested(i);
    }
  } else if (local == QLatin1String("visitor_profile")) {
    Q_EMIT visitorInfoRequested();
  } else if (local == QLatin1String("conversation_audit_toggle")) {
    const ToolbarAuditState audit = d_.audit();
    // Turning the audit on needs consent; turning it off takes effect at once.
    if (!audit.enabled) {
      auto asking = ask(i18n("chat_toolbar_audit_enable_dialog_title"), i18n("chat_toolbar_audit_enable_dialog_body"),
                        i18n("chat_toolbar_audit_enable_dialog_confirm"), false);
      const bool confirmed = co_await std::move(asking);
      if (!alive || !confirmed) co_return;
    }
    d_.setAuditEnabled(!audit.enabled);
    // The audit state decides what is displayed, so the rows are refreshed directly after setting
    // it.
    rebuild();
  } else if (local == QLatin1String("list_sessions")) {
    const QString agent = d_.sessionsAgentId().trimmed();
    // Without a usable agent id there are no sessions to ask for, and the tap ends quietly.
    if (agent.isEmpty() || agent == QLatin1String("0")) co_return;
    const auto [name, clientType] = d_.agentNameAndClientType(agent);
    Q_EMIT sessionsRequested(agent, name, clientType);
  } else if (local == QLatin1String("browse_files")) {
    d_.browseRemoteFiles();
  } else if (local == QLatin1String("show_queue")) {
    Q_EMIT queueSheetRequested();
  } else if (local == QLatin1String("visitor_close") || local == QLatin1String("visitor_ban")) {
    const bool ban = local == QLatin1String("visitor_ban");
    auto asking = ban ? ask(i18n("chat_visitor_ban_title"), i18n("chat_visitor_ban_confirm_content"),
                            i18n("chat_visitor_ban_confirm"), true)
                      : ask(i18n("chat_visitor_close_title"), i18n("chat_visitor_close_confirm_content"),
                            i18n("chat_visitor_close_confirm"), false);
    const bool confirmed = co_await std::move(asking);
    if (!alive || !confirmed) co_return;
    const auto& call = ban ? d_.banVisitor : d_.closeVisitor;
    // Checked after the dialog, as the session may have changed while the question was open.
    if (!d_.isVisitorSession()) co_return;
    auto running = call();
    co_await std::move(running);
  } else {
    // An item that carries its own confirmation is sent after a yes; a refusal sends nothing.
    if (toolbarItemNeedsConfirm(item.confirm_text, item.confirm_title)) {
      auto asking = ask(item.confirm_title, item.confirm_text, QString(), true);
      const bool confirmed = co_await std::move(asking);
      if (!alive || !confirmed) co_return;
    }
    send(QStringLiteral("click"), item, snapshot);
  }
}

QVariantList AgentToolbarBar::selectOptions(int row) const {
  QVariantList out;
  const AgentToolbarItemsModel::Row* r = rowAt(row);
  if (!r) return out;
  // The list is in display order, which can differ from the item's own, so choices come back as
  // option ids and not as positions.
  for (const AgentToolbarOption& o : orderedSelectOptions(r->item)) {
    out << QVariantMap{{"id", o.option_id},
                       {"label", o.label.isEmpty() ? o.option_id : o.label},
                       {"disabled", o.disabled},
                       {"current", isCurrentToolbarOption(r->item, o)}};
  }
  return out;
}

QString AgentToolbarBar::selectSheetTitleAt(int row) const {
  const AgentToolbarItemsModel::Row* r = rowAt(row);
  return r ? selectSheetTitle(r->item) : QString();
}

QString AgentToolbarBar::selectValueAt(int row) const {
  const AgentToolbarItemsModel::Row* r = rowAt(row);
  return r ? r->item.value : QString();
}

void AgentToolbarBar::chooseOption(int row, const QString& optionId) {
  const AgentToolbarItemsModel::Row* r = rowAt(row);
  if (!r || r->inactive || !displayed_ || optionId.isEmpty()) return;
  // Looks the id up in the current row, so an option that has vanished or become disabled since
  // the chooser opened sends nothing.
  for (const AgentToolbarOption& o : r->item.options) {
    if (o.option_id == optionId) {
      if (o.disabled) return;
      send(QStringLiteral("select"), r->item, *displayed_, optionId);
      return;
    }
  }
}

QVariantList AgentToolbarBar::commandsAt(int row) const {
  QVariantList out;
  const AgentToolbarItemsModel::Row* r = rowAt(row);
  if (!r) return out;
  for (const AgentToolbarCommand& c : r->item.commands) {
    // The title falls back from name to exec to id: an empty name with exec "/x" shows "/x".
    // Entries keep the item's order, because chooseCommand() takes the index back.
    const QString title = c.name.isEmpty() ? (c.exec.isEmpty() ? c.id : c.exec) : c.name;
    out << QVariantMap{{"name", title}, {"description", c.description}, {"exec", normalizeSlashCommand(c.exec)}};
  }
  return out;
}

QString AgentToolbarBar::titleAt(int row) const {
  const AgentToolbarItemsModel::Row* r = rowAt(row);
  return r ? (r->item.label.isEmpty() ? r->item.tooltip : r->item.label) : QString();
}

void AgentToolbarBar::chooseCommand(int row, int commandIndex) {
  const AgentToolbarItemsModel::Row* r = rowAt(row);
  if (!r || commandIndex < 0 || commandIndex >= r->item.commands.size()) return;
  chooseCommandEntry(r->item.commands[commandIndex]);
}

// Gives out a copy, which stays usable when the rows change later.
std::optional<AgentToolbarItem> AgentToolbarBar::itemAt(int row) const {
  const AgentToolbarItemsModel::Row* r = rowAt(row);
  return r ? std::optional<AgentToolbarItem>(r->item) : std::nullopt;
}

void AgentToolbarBar::insertText(const QString& text) {
  // Text of nothing but spaces is dropped; other text goes in untrimmed.
  if (!text.trimmed().isEmpty()) d_.insertComposerText(text);
}

void AgentToolbarBar::chooseCommandEntry(const AgentToolbarCommand& command) {
  // The use is recorded even when the command has nothing to insert.
  d_.recordSkillUse(toolbarCommandKey(command));
  const QString exec = normalizeSlashCommand(command.exec);
  // The trailing space lets arguments be typed straight after the command.
  if (!exec.isEmpty()) d_.insertComposerText(exec + QStringLiteral(" "));
}

QVariantList AgentToolbarBar::visitorInfoRows(const QVariantMap& info) const {
  QVariantList rows;
  const std::pair<QString, const char*> fields[] = {{i18n("chat_visitor_info_site"), "site_name"},
                                                    {i18n("chat_visitor_info_name"), "visitor_name"},
                                                    {i18n("chat_visitor_info_email"), "visitor_email"},
                                                    {i18n("chat_visitor_info_last_page"), "last_page_url"}};
  for (const auto& [label, key] : fields) {
    const QString value = info.value(QString::fromLatin1(key)).toString().trimmed();
    // Blank values leave no row: a site name of two spaces is trimmed to nothing and skipped,
    // while the other fields keep their fixed order.
    if (!value.isEmpty()) rows << QVariantMap{{"label", label}, {"value", value}};
  }
  return rows;
}

}  // namespace nolu
