#pragma once

#include <QHash>
#include <QSize>
#include <QString>
#include <list>
#include <optional>

namespace nolu {

// The sizes of network pictures measured from their headers this run, by
// URL, so that a message body made again (a row scrolled back into view)
// lays its pictures out at their real ratio at once instead of growing from
// a placeholder. The most recent 1,024.
class MeasuredImageSizes {
 public:
  static MeasuredImageSizes& app();

  std::optional<QSize> find(const QString& url) const;
  void remember(const QString& url, QSize size);
  void clear();
  int count() const { return int(sizes_.size()); }

  static constexpr int kCapacity = 1024;

 private:
  QHash<QString, std::pair<QSize, std::list<QString>::iterator>> sizes_;
  std::list<QString> order_;  // newest first
};

}  // namespace nolu
