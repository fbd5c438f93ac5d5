/*
 * Keeps an option sheet's inputs for QML and derives the visible list from them. The setters share
 * one changed signal, on which bindings read the properties again; the visible list is computed
 * anew on each read, so no cached copy has to be kept in step. A choice is only announced through
 * selected: currentValue_ stays as it was until it is set from outside.
 */
#include "chat/composer/ToolbarSelectSheetState.h"

#include "core/i18n/Translations.h"

namespace nolu {

QString ToolbarSelectSheetState::title() const {
  return title_.trimmed().isEmpty() ? i18n("chat_toolbar_select_title") : title_;
}

void ToolbarSelectSheetState::setTitle(const QString& t) {
  if (t == title_) return;
  title_ = t;
  Q_EMIT changed();
}

QVariantList ToolbarSelectSheetState::optionMaps() const {
  QVariantList out;
  for (const AgentToolbarOption& o : options_)
    out.append(QVariantMap{{QStringLiteral("id"), o.option_id},
                           {QStringLiteral("label"), o.label},
                           {QStringLiteral("disabled"), o.disabled}});
  return out;
}

void ToolbarSelectSheetState::setOptionMaps(const QVariantList& maps) {
  QList<AgentToolbarOption> options;
  for (const QVariant& v : maps) {
    const QVariantMap m = v.toMap();
    options.append({m.value(QStringLiteral("id")).toString(), m.value(QStringLiteral("label")).toString(),
                    m.value(QStringLiteral("disabled")).toBool()});
  }
  setOptions(options);
}

void ToolbarSelectSheetState::setOptions(const QList<AgentToolbarOption>& options) {
  options_ = options;
  // Emitted even for an equal list, since the options are not compared with the old ones.
  Q_EMIT changed();
}

void ToolbarSelectSheetState::setCurrentValue(const QString& v) {
  if (v == currentValue_) return;
  currentValue_ = v;
  Q_EMIT changed();
}

void ToolbarSelectSheetState::setQuery(const QString& q) {
  // Trimming before the comparison makes a query of blanks equal to an empty one, which lists
  // every option.
  const QString trimmed = q.trimmed();
  if (trimmed == query_) return;
  query_ = trimmed;
  Q_EMIT changed();
}

QVariantList ToolbarSelectSheetState::visibleOptions() const {
  QVariantList out;
  for (const AgentToolbarOption& o : filteredToolbarOptions(options_, query_))
    out.append(QVariantMap{{QStringLiteral("id"), o.option_id},
                           {QStringLiteral("label"), o.label},
                           {QStringLiteral("disabled"), o.disabled},
                           {QStringLiteral("selected"), isSelectedToolbarOption(currentValue_, o)}});
  return out;
}

bool ToolbarSelectSheetState::choose(const QString& optionId) {
  // Searches all options, not just the visible ones, by exact id. The first match decides, so a
  // disabled one ends the search.
  for (const AgentToolbarOption& o : options_) {
    if (o.option_id != optionId) continue;
    if (o.disabled) return false;
    Q_EMIT selected(o.option_id);
    return true;
  }
  return false;
}

}  // namespace nolu
