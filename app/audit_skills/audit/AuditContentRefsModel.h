#pragma once

#include "audit_skills/audit/AuditContentReader.h"
#include "core/json/Json.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QPointer>
#include <vector>

namespace nolu {

// The turn's captured contents listed by the manifest: one card each, read
// a piece at a time from the card.
class AuditContentRefsModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The audit page's contents")
  Q_PROPERTY(int count READ count NOTIFY countChanged)
 public:
  enum Role {
    ContentIdRole = Qt::UserRole + 1,  // the id the pieces are read by
    LineRole,                          // "<kind> · <bytes> bytes"
    ValueRole,                         // what has been read; empty before the first piece
    LoadingRole,                       // a piece is on its way
    EofRole,                           // read whole
    StartedRole,                       // some of it read ("load next" rather than "load")
  };
  Q_ENUM(Role)

  explicit AuditContentRefsModel(AuditContentReader& reader, QObject* parent = nullptr);

  // The manifest's content references; entries without an id show nothing.
  void setRefs(const std::vector<Json>& refs);
  int count() const { return int(refs_.size()); }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void countChanged();

 private:
  struct Ref {
    QString contentId;
    QString line;
  };
  void onStateChanged(const QString& contentId);

  AuditContentReader& reader_;
  std::vector<Ref> refs_;
};

}  // namespace nolu
