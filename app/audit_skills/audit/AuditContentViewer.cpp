/*
 * Shows one audit span as indented JSON in list rows, with long contents collapsed until toggled.
 * The constructor renders what the span holds, start() reads the pending contents, and apply()
 * puts the loaded texts in and rebuilds. The path is span_ to resolvedSpan_ to lines_ to rows_,
 * with measurements and pieces cached by line index until the next rebuild. The shared flag shown_
 * tells running reads that the sheet has closed.
 */
#include "audit_skills/audit/AuditContentViewer.h"

#include "audit_skills/records/LooseJson.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "core/platform/Clipboard.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>

namespace nolu {
namespace {

// An expanded content shows in pieces of this many characters (one row
// each), so only what is on screen is laid out; unwrapped pieces are
// shorter, each a line of its own.
constexpr int kWrappedPieceChars = 4000;
constexpr int kUnwrappedPieceChars = 1000;
// A collapsed content shows its first eight lines: this many characters are
// more than eight lines hold at any width, and the rest is never laid out.
constexpr int kCollapsedChars = 16000;

// Cuts 9000 characters at size 4000 into 4000, 4000 and 1000. The size must be at least 2: with 1,
// a surrogate pair would shrink the step to 0 and the loop would not end. Empty text gives one
// empty piece, so an expanded content still has a row.
QStringList splitIntoPieces(const QString& text, int size) {
  QStringList out;
  int at = 0;
  while (at < text.size()) {
    int n = std::min<int>(size, int(text.size()) - at);
    // Never between the halves of a surrogate pair.
    if (at + n < text.size() && text.at(at + n - 1).isHighSurrogate()) --n;
    out << text.mid(at, n);
    at += n;
  }
  if (out.isEmpty()) out << QString();
  return out;
}

// The longest run of characters without a blank, where no word wrapping
// can break a line.
QString longestUnbreakableRun(const QString& text) {
  int bestStart = 0, bestLength = 0, start = 0;
  for (int i = 0; i <= text.size(); ++i) {
    // The end of the text counts as a blank, which closes the last run. In "ab cdef g" the run at
    // 3 with length 4 wins; of equal runs the first is kept.
    if (i == text.size() || text.at(i).isSpace()) {
      if (i - start > bestLength) {
        bestLength = i - start;
        bestStart = start;
      }
      start = i + 1;
    }
  }
  return text.mid(bestStart, bestLength);
}

// More than `limit` lines wrapped at `width`: only a prefix that cannot fit
// in that many lines is laid out.
bool needsMoreLines(const QString& text, const QFont& font, qreal width, int limit) {
  if (width <= 0) return false;
  const QFontMetricsF metrics(font);
  const qreal narrowest = std::max<qreal>(1.0, metrics.horizontalAdvance(QLatin1Char('.')));
  // With a width of 300 and a dot 3 wide this gives 101 characters a line; for a limit of 8, 101 *
  // 9 + 1 = 910 characters are laid out, however long the text is.
  const qsizetype perLine = qsizetype(width / narrowest) + 1;
  const QString prefix = text.left(std::min<qsizetype>(text.size(), perLine * (limit + 1) + 1));
  QTextLayout layout(prefix, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  int lines = 0;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (++lines > limit) break;
  }
  layout.endLayout();
  return lines > limit;
}

}  // namespace

// The reader and the clipboard are kept by reference and must outlive the viewer. No view is
// attached yet, so rebuild() needs no model reset here.
AuditContentViewer::AuditContentViewer(Json span, AuditContentReader& reader, Clipboard& clipboard, QObject* parent)
    : QAbstractListModel(parent), span_(std::move(span)), reader_(reader), clipboard_(clipboard) {
  pendingIds_ = collectPendingContentIds(span_);
  resolvedSpan_ = resolveAuditContent(span_, loadedContents_);
  loadingContents_ = !pendingIds_.isEmpty();
  rebuild();
}

// The reads hold their own pointer to the flag, so they see the change after the viewer is gone.
AuditContentViewer::~AuditContentViewer() { *shown_ = false; }

QString AuditContentViewer::title() const { return i18n("chat_audit_detail_span_sheet_title"); }

QString AuditContentViewer::subtitle() const {
  QString out = looseText(jsonField(span_, "name")).value_or(i18n("chat_audit_detail_span_fallback_title"));
  const QString kind = jsonTextOrEmpty(jsonField(span_, "kind"));
  if (!kind.isEmpty()) out += QStringLiteral(" · ") + kind;
  return out;
}

// Follows errorOrder_ because a QHash has no order of its own; two failures read "id1: error1;
// id2: error2" inside the message.
QString AuditContentViewer::errorText() const {
  if (contentErrors_.isEmpty()) return {};
  QStringList parts;
  for (const QString& id : errorOrder_) parts << id + QStringLiteral(": ") + contentErrors_.value(id);
  return i18n("chat_audit_detail_content_load_failed").arg(parts.join(QStringLiteral("; ")));
}

// Works once; after close() it starts no read.
void AuditContentViewer::start() {
  if (started_) return;
  started_ = true;
  if (loadingContents_ && *shown_) loadChunks(pendingIds_);
}

void AuditContentViewer::close() { *shown_ = false; }

// Starts the reads together, waits for them all, then applies the outcomes in one go, so the list
// is reset once and not per content.
QCoro::Task<> AuditContentViewer::loadChunks(QStringList ids) {
  struct Batch {
    int remaining = 0;
    QHash<QString, AuditFullOutcome> outcomes;
  };
  auto batch = std::make_shared<Batch>();
  batch->remaining = int(ids.size());
  auto alive = alive_.guard();
  std::shared_ptr<bool> shown = shown_;
  // Takes what it needs as parameters, which are stored in the coroutine's frame; captures would
  // stay behind in the lambda object.
  auto readOne = [](AuditContentReader& reader, QString id, std::shared_ptr<bool> shown,
                    std::shared_ptr<Batch> batch) -> QCoro::Task<> {
    // Named, not a temporary of the co_await: GCC 12 destroys such
    // temporaries twice when the awaited task ends after a suspension.
    std::function<bool()> cancelled = [shown] { return !*shown; };
    QCoro::Task<AuditFullOutcome> read = reader.readFullContent(id, std::move(cancelled));
    AuditFullOutcome outcome = co_await std::move(read);
    batch->outcomes.insert(id, std::move(outcome));
    --batch->remaining;
  };
  std::vector<QCoro::Task<>> reads;
  for (const QString& id : ids) reads.push_back(readOne(reader_, id, shown, batch));
  // The reads are already under way, so waiting for them in order does not make them run one after
  // another.
  for (QCoro::Task<>& read : reads) co_await std::move(read);
  // The viewer may have been destroyed or closed during the wait; members may be touched only
  // after this check.
  if (!alive || !*shown) co_return;
  apply(batch->outcomes, ids);
}

void AuditContentViewer::apply(const QHash<QString, AuditFullOutcome>& outcomes, const QStringList& ids) {
  for (const QString& id : ids) {
    contentErrors_.remove(id);
    errorOrder_.removeAll(id);
  }
  for (const QString& id : ids) {
    // Needs an entry for each id, which loadChunks() ensures by awaiting its reads: a missing one
    // would pass for a finished read with empty text. A cancelled read leaves neither text nor
    // error.
    const AuditFullOutcome outcome = outcomes.value(id);
    if (outcome.end == AuditReadEnd::done) {
      loadedContents_.insert(id, outcome.text);
    } else if (outcome.end == AuditReadEnd::failed) {
      contentErrors_.insert(id, outcome.error);
      errorOrder_ << id;
    }
  }
  // Starts again from the untouched span_ with everything loaded so far, so a retry keeps the
  // contents that came earlier.
  resolvedSpan_ = resolveAuditContent(span_, loadedContents_);
  loadingContents_ = false;
  beginResetModel();
  rebuild();
  endResetModel();
  Q_EMIT contentsChanged();
}

// The ids are copied before the lists are cleared. The loading flag goes up before the signal, so
// the old error vanishes while the reads run and a second call does nothing.
void AuditContentViewer::retryFailedContents() {
  if (loadingContents_ || contentErrors_.isEmpty()) return;
  const QStringList ids = errorOrder_;
  contentErrors_.clear();
  errorOrder_.clear();
  loadingContents_ = true;
  Q_EMIT contentsChanged();
  loadChunks(ids);
}

// Copies the resolved span, with the loaded texts in full, whatever is collapsed on screen.
bool AuditContentViewer::copyFullJson() {
  if (!canCopy()) return false;
  clipboard_.setText(auditJsonIndented(resolvedSpan_));
  if (*shown_) Q_EMIT copied();
  return true;
}

void AuditContentViewer::setLayout(qreal width, const QFont& font) {
  // qFuzzyCompare() is unfit for values at zero, hence the 1 added to both sides. A real change
  // alters what counts as long, so all rows are built anew.
  if (qFuzzyCompare(width + 1, width_ + 1) && font == font_) return;
  width_ = width;
  font_ = font;
  beginResetModel();
  rebuild();
  endResetModel();
}

// Before a width is known, nothing counts as long and each content is one row. A text is wide when
// its longest unbreakable run exceeds the width by more than half a unit; wide text counts as long
// even if it has few lines.
AuditContentViewer::Measure AuditContentViewer::measureOf(int line) const {
  if (auto it = measures_.constFind(line); it != measures_.cend()) return *it;
  Measure m;
  const AuditJsonLine& l = lines_[std::size_t(line)];
  if (l.isContent && width_ > 0) {
    const QString run = longestUnbreakableRun(l.text);
    m.wide = QFontMetricsF(font_).horizontalAdvance(run) > width_ + 0.5;
    m.isLong = m.wide || needsMoreLines(l.text, font_, width_, kCollapsedLines);
  }
  measures_.insert(line, m);
  return m;
}

// Cached because data() asks once per visible piece and would otherwise split the whole text each
// time.
QStringList AuditContentViewer::piecesOf(int line) const {
  if (auto it = pieces_.constFind(line); it != pieces_.cend()) return *it;
  const Measure m = measureOf(line);
  const QStringList pieces =
      splitIntoPieces(lines_[std::size_t(line)].text, m.wide ? kUnwrappedPieceChars : kWrappedPieceChars);
  pieces_.insert(line, pieces);
  return pieces;
}

// Gives at least one row per line, with the toggle last; firstRowOf() and toggle() rely on this.
std::vector<AuditContentViewer::Row> AuditContentViewer::rowsOf(int line) const {
  const AuditJsonLine& l = lines_[std::size_t(line)];
  if (!l.isContent) return {Row{line, Row::line_, 0}};
  const Measure m = measureOf(line);
  std::vector<Row> out;
  if (m.isLong && expanded_.contains(l.path)) {
    const int n = int(piecesOf(line).size());
    for (int i = 0; i < n; ++i) out.push_back(Row{line, Row::piece, i});
  } else {
    out.push_back(Row{line, Row::content, 0});
  }
  if (m.isLong) out.push_back(Row{line, Row::toggleRow, 0});
  return out;
}

// Once views are attached, call it inside a model reset. The caches go first, as rowsOf() fills
// them again by the new line numbers. expanded_ is kept by path, so opened contents stay open.
void AuditContentViewer::rebuild() {
  lines_ = renderAuditJson(resolvedSpan_);
  measures_.clear();
  pieces_.clear();
  rows_.clear();
  for (int i = 0; i < int(lines_.size()); ++i)
    for (const Row& r : rowsOf(i)) rows_.push_back(r);
}

int AuditContentViewer::firstRowOf(int line) const {
  for (int i = 0; i < int(rows_.size()); ++i)
    if (rows_[std::size_t(i)].line == line) return i;
  return -1;
}

void AuditContentViewer::toggle(const QString& path) {
  int line = -1;
  for (int i = 0; i < int(lines_.size()); ++i)
    if (lines_[std::size_t(i)].isContent && lines_[std::size_t(i)].path == path) line = i;
  if (line < 0 || !measureOf(line).isLong) return;
  const int first = firstRowOf(line);
  // Rows of one line stand next to each other, so counting from the first finds them all.
  int count = 0;
  while (first + count < int(rows_.size()) && rows_[std::size_t(first + count)].line == line) ++count;
  if (expanded_.contains(path)) {
    expanded_.remove(path);
  } else {
    expanded_.insert(path);
  }
  // Must follow the change to expanded_, which rowsOf() reads. Opening a wrapped text of 9000
  // characters turns 2 rows (content, toggle) into 4 (three pieces, toggle): 2 are inserted at
  // first + 2 and the first 2 are overwritten below.
  const std::vector<Row> next = rowsOf(line);
  // The rows of the line are replaced in place: the list keeps its scroll.
  const int keep = std::min<int>(count, int(next.size()));
  if (int(next.size()) < count) {
    beginRemoveRows({}, first + keep, first + count - 1);
    rows_.erase(rows_.begin() + first + keep, rows_.begin() + first + count);
    endRemoveRows();
  } else if (int(next.size()) > count) {
    beginInsertRows({}, first + count, first + int(next.size()) - 1);
    rows_.insert(rows_.begin() + first + count, next.begin() + count, next.end());
    endInsertRows();
  }
  // Kept rows can change kind, such as content to piece, so views are told to read them again.
  for (int i = 0; i < keep; ++i) rows_[std::size_t(first + i)] = next[std::size_t(i)];
  if (keep > 0) Q_EMIT dataChanged(index(first), index(first + keep - 1));
}

int AuditContentViewer::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant AuditContentViewer::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(rows_.size())) return {};
  const Row& row = rows_[std::size_t(index.row())];
  const AuditJsonLine& line = lines_[std::size_t(row.line)];
  switch (role) {
    case KindRole:
      switch (row.kind) {
        case Row::line_:
          return QStringLiteral("line");
        case Row::content:
          return QStringLiteral("content");
        case Row::piece:
          return QStringLiteral("piece");
        case Row::toggleRow:
          return QStringLiteral("toggle");
      }
      return {};
    case TextRole:
      if (row.kind == Row::piece) return piecesOf(row.line).value(row.piece_);
      if (row.kind == Row::toggleRow) return QString();
      // A collapsed long text is cut here; the full text is reached through the piece rows.
      if (row.kind == Row::content && measureOf(row.line).isLong) return line.text.left(kCollapsedChars);
      return line.text;
    case PathRole:
      return line.path;
    case DepthRole:
      return line.depth;
    case LongRole:
      return line.isContent && measureOf(row.line).isLong;
    case WideRole:
      return line.isContent && measureOf(row.line).wide;
    case ExpandedRole:
      return expanded_.contains(line.path);
  }
  return {};
}

QHash<int, QByteArray> AuditContentViewer::roleNames() const {
  return {{KindRole, "kind"},        {TextRole, "text"}, {PathRole, "path"},        {DepthRole, "depth"},
          {LongRole, "longContent"}, {WideRole, "wide"}, {ExpandedRole, "expanded"}};
}

}  // namespace nolu
