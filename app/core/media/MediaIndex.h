#pragma once

#include <QAnyStringView>
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <vector>

namespace nolu {

// The media cache's index in two blocks: fixed-size records sorted by key,
// and the keys, URLs and file names one after another in one text. Entries
// are added as pictures arrive, during a chat: as three strings and a hash
// node each, their many small blocks were spread over the chat's heap pages
// and kept them resident after it closed. An entry whose parts are all
// Latin-1 (keys and names always, URLs nearly always) keeps one byte a
// character, any other its parts in UTF-16. A removed entry's text stays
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
  QAnyStringView key(int at) const;
  QAnyStringView url(int at) const;
  QAnyStringView file(int at) const;
  qint64 lastUsedMs(int at) const { return records_[std::size_t(at)].lastUsedMs; }
  void setLastUsedMs(int at, qint64 ms) { records_[std::size_t(at)].lastUsedMs = ms; }
  Entry entry(int at) const;

  // Adds the entry, or replaces the one of the same key. False (nothing
  // changed) when a part is too long to be indexed.
  bool insert(QStringView key, QStringView url, QStringView file, qint64 lastUsedMs);
  // Removes the entry at `at`: positions after it move down by one.
  void erase(int at);
  void clear();

  // Bytes the text holds, live and unused (for tests of its upkeep).
  qsizetype textSize() const { return text_.size(); }

 private:
  struct Record {
    qint64 lastUsedMs = 0;
    quint32 at = 0;  // the key's first character in text_; URL and file follow
    quint32 urlSize = 0;
    quint16 keySize = 0;
    quint16 fileSize = 0;
    bool wide = false;  // its parts in UTF-16, at an even place
  };
  // `size` characters from the `from`th of the record's parts.
  QAnyStringView partOf(const Record& r, qsizetype from, qsizetype size) const;
  QAnyStringView keyOf(const Record& r) const { return partOf(r, 0, r.keySize); }
  // Position of the first record whose key is not less than `key`.
  std::size_t lowerBound(QStringView key) const;
  void compactText();

  std::vector<Record> records_;
  QByteArray text_;
  qsizetype unusedText_ = 0;
};

}  // namespace nolu
