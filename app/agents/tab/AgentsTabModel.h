#pragma once

#include "agents/tab/AgentsTabLayout.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QList>

namespace nolu {

// The lines of the agents tab for its list view. A new layout is applied as
// removals, insertions and changes by line key, so the view keeps its items
// and its scroll position while the lists reload.
class AgentsTabModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the agents list controller")
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role {
    KeyRole = Qt::UserRole + 1,  // text, stable across rebuilds
    KindRole,                    // AgentTabLine::Kind as int: 0 header, 1 tiles, 2 empty, 3 footer
    ChipRole,                    // AgentTabLine::Chip as int: 0 category, 1 uncategorised, 2 host, 3 none
    DepthRole,                   // int, -1 outside any box
    SectionIdRole,               // text
    TitleRole,                   // text of the chip (plain)
    FramesRole,                  // list of the section ids of the boxes around, outermost first
    TilesRole,                   // list of tile maps (see tileMap)
    HasChildrenRole,             // bool: the section has child categories
    AcceptsAgentsRole,           // bool: an agent may be dropped on the line itself
    LineHeightRole,              // real
  };
  Q_ENUM(Role)

  explicit AgentsTabModel(QObject* parent = nullptr);

  void apply(QList<AgentTabLine> lines);
  const QList<AgentTabLine>& lines() const { return lines_; }
  int count() const { return int(lines_.size()); }

  // {agentId, name, avatarUrl, colour, label, showTag, online, isMain,
  // mainText, index, owned, sectionId, categoryId}
  static QVariantMap tileMap(const AgentTabTile& tile);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void countChanged();

 private:
  QList<AgentTabLine> lines_;
};

}  // namespace nolu
