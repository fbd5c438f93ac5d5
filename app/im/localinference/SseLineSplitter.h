#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace nolu {

// Turns the bytes of a server-sent event stream into its text lines, as they
// arrive: a line split across chunks is joined, a UTF-8 sequence split across
// chunks is decoded whole, and malformed UTF-8 fails the stream. Carriage
// returns stay in the lines.
class SseLineSplitter {
 public:
  // The longest line kept while it waits for its end (a bound on what one
  // server can make the client hold).
  static constexpr qsizetype kMaxPendingChars = 1 << 20;

  // The complete lines this chunk finished (empty for an empty chunk).
  QStringList addBytes(const QByteArray& chunk);
  // The same lines as views into the splitter's own text, valid until the
  // next call: the hot path of a stream, which copies no line.
  const QList<QStringView>& addBytesAsViews(const QByteArray& chunk);
  // The lines still held: the text after the last line break as a last line
  // when it is not empty. A truncated UTF-8 sequence fails here.
  QStringList close();
  // Malformed UTF-8, or a line past kMaxPendingChars: nothing more is read.
  bool failed() const { return failed_; }

 private:
  // Decodes the chunk onto the held text; false when the stream failed.
  bool decodeOnto(const QByteArray& chunk);
  void splitViews();

  QByteArray carry_;
  QString pending_;
  qsizetype consumed_ = 0;  // the start of pending_ that is already given out
  QList<QStringView> views_;
  bool failed_ = false;
};

}  // namespace nolu
