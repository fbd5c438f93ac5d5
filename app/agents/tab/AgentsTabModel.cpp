/*
 * Keeps the current lines and serves them to a QML view by role, turning tiles into maps when
 * asked. New layouts enter through apply, which matches old and new lines by key and reports the
 * smallest middle block as removed and inserted, then the kept lines whose content differs. Views
 * thus hear of each step while lines_ agrees with it.
 */
#include "agents/tab/AgentsTabModel.h"

#include "agents/faces/AgentFaceImages.h"
#include "core/views/AvatarRules.h"

namespace nolu {

AgentsTabModel::AgentsTabModel(QObject* parent) : QAbstractListModel(parent) {}

QVariantMap AgentsTabModel::tileMap(const AgentTabTile& t) {
  const AgentModel& a = t.agent;
  // The colour comes from the agent's id, so a rename keeps it. The face gets the label only for
  // provider type 3, the same case in which showTag is true.
  return {
      {QStringLiteral("agentId"), a.id},
      {QStringLiteral("name"), a.agent_name},
      {QStringLiteral("avatarUrl"), a.profile.avatar_url},
      {QStringLiteral("colour"), paletteColorFor(a.id)},
      {QStringLiteral("label"), t.label},
      {QStringLiteral("showTag"), a.provider_type == 3},
      {QStringLiteral("online"), t.online},
      {QStringLiteral("isMain"), a.is_main},
      {QStringLiteral("mainText"), t.mainText},
      {QStringLiteral("face"),
       AgentFaceImages::sourceOf({paletteColorFor(a.id), avatarInitial(a.agent_name), a.agent_name,
                                  a.provider_type == 3 ? t.label : QString(), t.online, t.mainText})},
      {QStringLiteral("accessibleName"), t.accessibleName},
      {QStringLiteral("index"), t.index},
      {QStringLiteral("owned"), t.owned},
      {QStringLiteral("sectionId"), t.sectionId},
      {QStringLiteral("categoryId"), a.category_id},
  };
}

// Going from keys A B C D to A X D keeps A and D, removes rows 1 to 2, inserts X at row 1 and
// takes the count from 4 to 3.
void AgentsTabModel::apply(QList<AgentTabLine> next) {
  const int oldCount = count();
  // Keep the runs at both ends whose keys stay; replace the middle.
  qsizetype head = 0;
  while (head < lines_.size() && head < next.size() && lines_[head].key == next[head].key) ++head;
  qsizetype tail = 0;
  // Subtracting head keeps the two runs from overlapping: for identical lists head covers
  // everything and tail stays 0.
  while (tail < lines_.size() - head && tail < next.size() - head &&
         lines_[lines_.size() - 1 - tail].key == next[next.size() - 1 - tail].key)
    ++tail;
  const qsizetype oldMiddle = lines_.size() - head - tail;
  const qsizetype newMiddle = next.size() - head - tail;
  // Lines kept at both ends that changed.
  QList<int> changed;
  // Compared before the edits, while lines_ still has its old positions. Lines of the tail are
  // recorded by their new row, since they are used after the middle has been replaced.
  for (qsizetype i = 0; i < head; ++i)
    if (!(lines_[i] == next[i])) changed.append(int(i));
  for (qsizetype j = 0; j < tail; ++j) {
    const qsizetype o = lines_.size() - 1 - j;
    const qsizetype n = next.size() - 1 - j;
    if (!(lines_[o] == next[n])) changed.append(int(n));
  }
  // Qt needs the begin and end calls around the actual change and a range that is not empty, hence
  // the guard.
  if (oldMiddle > 0) {
    beginRemoveRows({}, int(head), int(head + oldMiddle - 1));
    lines_.remove(head, oldMiddle);
    endRemoveRows();
  }
  if (newMiddle > 0) {
    beginInsertRows({}, int(head), int(head + newMiddle - 1));
    lines_.insert(head, newMiddle, AgentTabLine{});
    // Filled before endInsertRows, so a view that reads the new rows on that signal finds real
    // lines, not blanks.
    for (qsizetype i = 0; i < newMiddle; ++i) lines_[head + i] = next[head + i];
    endInsertRows();
  }
  // Both lists now have the same length and keys, so one row number fits both.
  for (int row : changed) {
    lines_[row] = next[row];
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at);
  }
  if (count() != oldCount) Q_EMIT countChanged();
}

int AgentsTabModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant AgentsTabModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
  const AgentTabLine& l = lines_[index.row()];
  switch (role) {
    case KeyRole:
      return l.key;
    case KindRole:
      return int(l.kind);
    case ChipRole:
      return int(l.chip);
    case DepthRole:
      return l.depth;
    case SectionIdRole:
      return l.sectionId;
    case TitleRole:
      return l.title;
    case FramesRole:
      return l.frames;
    // The maps are built anew on each read, so this role costs more than the others.
    case TilesRole: {
      QVariantList tiles;
      tiles.reserve(l.tiles.size());
      for (const AgentTabTile& t : l.tiles) tiles.append(tileMap(t));
      return tiles;
    }
    case HasChildrenRole:
      return l.hasChildren;
    case AcceptsAgentsRole:
      return l.acceptsAgents();
    case LineHeightRole:
      return l.height;
    default:
      return {};
  }
}

QHash<int, QByteArray> AgentsTabModel::roleNames() const {
  return {{KeyRole, "lineKey"},
          {KindRole, "kind"},
          {ChipRole, "chip"},
          {DepthRole, "depth"},
          {SectionIdRole, "sectionId"},
          {TitleRole, "title"},
          {FramesRole, "frames"},
          {TilesRole, "tiles"},
          {HasChildrenRole, "hasChildren"},
          {AcceptsAgentsRole, "acceptsAgents"},
          {LineHeightRole, "lineHeight"}};
}

}  // namespace nolu
