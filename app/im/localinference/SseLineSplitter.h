#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstring>
#include <utility>

namespace nolu {

// Turns the bytes of a server-sent event stream into its lines, as they
// arrive, without decoding them: a line split across chunks is joined, and
// the bytes are checked as UTF-8 when they arrive (a sequence split across
// chunks is checked whole), malformed UTF-8 failing the stream. Carriage
// returns stay in the lines; a byte order mark that opens the stream goes.
class SseLineSplitter {
 public:
  // The longest line kept while it waits for its end, in UTF-16 units (a
  // bound on what one server can make the client hold).
  static constexpr qsizetype kMaxPendingChars = 1 << 20;

  // Hands each complete line the bytes finish to `line` (a callable taking a
  // QByteArrayView, returning false to stop), in order, as views into the
  // bytes themselves (the first one, when an earlier read began it, into the
  // splitter's own copy), valid during the call: the hot path of a stream,
  // which copies and decodes no line and keeps no list. A read that fails
  // the stream hands out nothing.
  template <typename OnLine>
  void addBytes(QByteArrayView bytes, OnLine&& line);
  // The bytes still held, as a last line when not empty. A truncated UTF-8
  // sequence fails here.
  template <typename OnLine>
  void close(OnLine&& line);
  // The same two, decoded, as lists.
  QStringList addBytes(QByteArrayView bytes);
  QStringList close();
  // Malformed UTF-8, or a line past kMaxPendingChars: nothing more is read.
  bool failed() const { return failed_; }

 private:
  // Checks the bytes as UTF-8 and drops a byte order mark that opens the
  // stream; gives where the bytes' text starts, or -1 when the stream failed.
  qsizetype take(QByteArrayView bytes);
  // Keeps what follows the last line break (from `from`), checking its bound;
  // false when the stream failed.
  bool keepTail(QByteArrayView bytes, qsizetype from, bool joined);
  void fail();

  QByteArray head_;          // a line begun in an earlier read, joined
  QByteArray tail_;          // the bytes after the last line break
  qsizetype tailUnits_ = 0;  // the tail's UTF-16 units
  QByteArray carry_;         // a UTF-8 sequence the next read completes
  bool started_ = false;     // the stream's first three bytes were seen
  bool failed_ = false;
};

template <typename OnLine>
void SseLineSplitter::addBytes(QByteArrayView bytes, OnLine&& line) {
  const qsizetype from = take(bytes);
  if (from < 0) return;
  const char* const data = bytes.data();
  const qsizetype end = bytes.lastIndexOf('\n');
  if (end < from) {
    keepTail(bytes, from, true);
    return;
  }
  // The first line, begun in an earlier read, joins the held bytes; the tail
  // is set aside (and bounded) before any line goes out.
  qsizetype at = from;
  const bool joinHead = !tail_.isEmpty();
  if (joinHead) {
    const qsizetype first = bytes.indexOf('\n', from);
    std::swap(head_, tail_);
    head_.append(data + from, first - from);
    at = first + 1;
  }
  if (!keepTail(bytes, end + 1, false)) return;
  if (joinHead && !line(QByteArrayView(head_))) return;
  while (at <= end) {
    if (data[at] == '\n') {  // a blank line (one ends every event)
      if (!line(QByteArrayView(data + at, 0))) return;
      ++at;
      continue;
    }
    const auto* next = static_cast<const char*>(std::memchr(data + at, '\n', size_t(end + 1 - at)));
    if (!line(QByteArrayView(data + at, next - (data + at)))) return;
    at = next - data + 1;
  }
}

template <typename OnLine>
void SseLineSplitter::close(OnLine&& line) {
  if (!carry_.isEmpty()) fail();  // a truncated UTF-8 sequence
  if (failed_ || tail_.isEmpty()) return;
  std::swap(head_, tail_);
  tail_.resize(0);
  tailUnits_ = 0;
  line(QByteArrayView(head_));
}

}  // namespace nolu
