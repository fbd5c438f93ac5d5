#pragma once

#include <QString>
#include <QStringView>
#include <vector>

namespace nolu {

// The media cache's index in two blocks: fixed-size records sorted by key,
// and the keys, URLs and file names one after another in one text. Entries
// are added as pictures arrive, during a chat: as three strings and a hash
// node each, their many small blocks were spread over the chat's heap pages
// and kept them resident after it closed. A removed entry's text stays
// unused until it outweighs the live text; the text is then written afresh.
class MediaIndex {
 public:
  struct Entry {
    QString key;
    QString url;
    QString file;  // name inside the folder
    qint64 lastUsedMs = 0;
  };

  // Room for `entries` records from the start (the cache's object limit),
  // so that the records' block is not made again while the index fills.
  void reserve(int entries);
  int size() const { return int(records_.size()); }
  bool empty() const { return records_.empty(); }

  // The position of the entry of `key`, or -1.
  int find(QStringView key) const;
  QStringView key(int at) const;
  QStringView url(int at) const;
  QStringView file(int at) const;
  qint64 lastUsedMs(int at) const { return records_[std::size_t(at)].lastUsedMs; }
  void setLastUsedMs(int at, qint64 ms) { records_[std::size_t(at)].lastUsedMs = ms; }
  Entry entry(int at) const;

  // Adds the entry, or replaces the one of the same key. False (nothing
  // changed) when a part is too long to be indexed.
  bool insert(QStringView key, QStringView url, QStringView file, qint64 lastUsedMs);
  // Removes the entry at `at`: positions after it move down by one.
  void erase(int at);
  void clear();

  // Characters the text holds, live and unused (for tests of its upkeep).
  qsizetype textSize() const { return text_.size(); }

 private:
  struct Record {
    qint64 lastUsedMs = 0;
    quint32 at = 0;  // the key's first character in text_; URL and file follow
    quint32 urlSize = 0;
    quint16 keySize = 0;
    quint16 fileSize = 0;
  };
  QStringView keyOf(const Record& r) const { return QStringView(text_).mid(r.at, r.keySize); }
  // Position of the first record whose key is not less than `key`.
  std::size_t lowerBound(QStringView key) const;
  void compactText();

  std::vector<Record> records_;
  QString text_;
  qsizetype unusedText_ = 0;
};

}  // namespace nolu
