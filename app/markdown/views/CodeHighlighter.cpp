/*
 * Turns source code into lines of coloured text runs by running highlight.js in a QJSEngine on a
 * worker thread. A text goes in with its language, the script returns HTML for each line, and that
 * HTML is parsed into a span tree and flattened into runs coloured from the theme. The service
 * caches finished texts by language and code, answers null on a miss, and signals once the
 * worker's result has been queued back and stored. Its cache and pending set have no lock and
 * belong to the service's own thread; jobs, wishes and worker flags are shared under one mutex,
 * while a second one guards the thread handle. The engine and its thread can be released when
 * idle, and later work starts them again.
 */
#include "markdown/views/CodeHighlighter.h"

#include "core/DiagnosticLog.h"
#include "core/memory/FreeHeapRelease.h"
#include "markdown/views/ChatMarkdownStyleSheet.h"

#include <QCoreApplication>
#include <QFile>
#include <QJSEngine>
#include <QJSValue>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace nolu {
namespace {

// Counts texts, not lines. Once it is exceeded the entry inserted first goes, however recently it
// was looked up.
constexpr std::size_t kHighlightCacheEntries = 512;

// Returns null for an unknown language, otherwise an array with one entry per input line. A line
// that throws becomes null on its own, so the rest keep their colours. Each line is highlighted
// separately, so no HTML span crosses a line break, and no state carries over from one line to the
// next.
const char* const kHighlightHelper = R"JS(
(function (lang, lines) {
  if (!hljs.getLanguage(lang)) return null;
  var out = [];
  for (var i = 0; i < lines.length; ++i) {
    try { out.push(hljs.highlight(lang, lines[i], true).value); } catch (e) { out.push(null); }
  }
  return out;
})
)JS";

QLoggingCategory::CategoryFilter previousLogFilter = nullptr;

// Runs the earlier filter first, so its decisions hold for every other category and this one only
// switches off a single category's warnings. The null check matters during installation: Qt calls
// the new filter for existing categories before installFilter has returned the previous one.
void quietCompilerWarnings(QLoggingCategory* category) {
  if (previousLogFilter) previousLogFilter(category);
  if (qstrcmp(category->categoryName(), "qt.qml.compiler") == 0) category->setEnabled(QtWarningMsg, false);
}

// Takes the part between '&' and ';'. An empty result means "not an entity", and the caller then
// keeps the text as written. For example "#x27" is read as hexadecimal 27, which is 39, the
// apostrophe.
QString highlightDecodeEntity(QStringView name) {
  if (name == u"amp") return QStringLiteral("&");
  if (name == u"lt") return QStringLiteral("<");
  if (name == u"gt") return QStringLiteral(">");
  if (name == u"quot") return QStringLiteral("\"");
  if (name == u"apos") return QStringLiteral("'");
  if (name.startsWith(u'#')) {
    bool ok = false;
    const uint code = name.size() > 1 && (name[1] == u'x' || name[1] == u'X') ? name.mid(2).toUInt(&ok, 16)
                                                                              : name.mid(1).toUInt(&ok, 10);
    // Zero, surrogate halves and values beyond the Unicode range are not characters, so they count
    // as undecodable.
    if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
      const char32_t c = code;
      return QString::fromUcs4(&c, 1);
    }
  }
  return QString();
}

// Decodes in a single pass and never rereads its own output: "&amp;lt;" becomes "&lt;", not "<".
QString highlightUnescape(QStringView text) {
  if (!text.contains(u'&')) return text.toString();
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') {
      const qsizetype semi = text.indexOf(u';', i + 1);
      // The limit keeps a bare '&' from pairing with a distant semicolon. It leaves room for a
      // name of up to nine characters, and the longest numeric form needed, "#x10FFFF", has eight.
      if (semi > i && semi - i <= 10) {
        const QString decoded = highlightDecodeEntity(text.mid(i + 1, semi - i - 1));
        if (!decoded.isEmpty()) {
          out += decoded;
          i = semi;
          continue;
        }
      }
    }
    out += text[i];
  }
  return out;
}

// Yields the first class without its prefix, the form in which the theme is searched: a tag with
// class="hljs-title function_" gives "title". A tag without a class gives an empty string.
QString highlightClassOf(QStringView tag) {
  const qsizetype at = tag.indexOf(u"class=\"");
  if (at < 0) return QString();
  const qsizetype start = at + 7;
  const qsizetype end = tag.indexOf(u'"', start);
  QStringView classes = tag.mid(start, end < 0 ? -1 : end - start);
  const qsizetype space = classes.indexOf(u' ');
  if (space >= 0) classes = classes.left(space);
  if (classes.startsWith(u"hljs-")) classes = classes.mid(5);
  return classes.toString();
}

// An empty line has no runs at all rather than one empty run, as also happens with highlighted
// lines.
std::vector<HighlightedRun> highlightPlainLine(const QString& line) {
  if (line.isEmpty()) return {};
  return {HighlightedRun{line, std::nullopt}};
}

QString highlightTrimEnd(const QString& line) {
  qsizetype end = line.size();
  while (end > 0 && line[end - 1].isSpace()) --end;
  return line.left(end);
}

}  // namespace

// Builds a tree in which text sits in leaves without a class and each span element holds its
// content as children. `<span class="hljs-keyword">if</span> (x)` gives a "keyword" node with the
// leaf "if", followed by a root leaf " (x)". Tags other than span are dropped but their text is
// kept.
std::vector<CodeSpan> codeSpansFromHighlightHtml(const QString& html) {
  std::vector<CodeSpan> roots;
  // Open spans by index path, so the vectors may grow while we hold them.
  std::vector<CodeSpan*> open;
  // New nodes go into the innermost open span, or the roots when none is open.
  const auto currentList = [&]() -> std::vector<CodeSpan>& { return open.empty() ? roots : open.back()->children; };
  qsizetype i = 0;
  const qsizetype n = html.size();
  while (i < n) {
    if (html[i] == u'<') {
      const qsizetype close = html.indexOf(u'>', i);
      // A tag that never closes ends the parse; what was gathered up to there is returned.
      if (close < 0) break;
      const QStringView tag = QStringView(html).mid(i + 1, close - i - 1);
      if (tag.startsWith(u"/span")) {
        // A closing tag without an open span is ignored.
        if (!open.empty()) open.pop_back();
      } else if (tag.startsWith(u"span")) {
        auto& list = currentList();
        list.push_back(CodeSpan{highlightClassOf(tag), QString(), {}});
        // The pointer stays valid while the span is open, because only the innermost list grows.
        // The list holding this node gets no further element until the node has been popped.
        open.push_back(&list.back());
      }
      i = close + 1;
      continue;
    }
    qsizetype next = html.indexOf(u'<', i);
    if (next < 0) next = n;
    const QString text = highlightUnescape(QStringView(html).mid(i, next - i));
    if (!text.isEmpty()) currentList().push_back(CodeSpan{QString(), text, {}});
    i = next;
  }
  return roots;
}

// Walks the tree depth first with its own stack instead of recursion. The outermost span with a
// theme colour decides for everything inside it; a nested class is looked up only while no colour
// has been inherited.
HighlightedLine flattenCodeSpans(const std::vector<CodeSpan>& spans) {
  HighlightedLine out;
  struct Frame {
    const CodeSpan* span;
    std::optional<QColor> inherited;
  };
  std::vector<Frame> stack;
  // Pushed in reverse so that the first span is popped first and the text comes out in source
  // order. The children below are pushed the same way.
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) stack.push_back({&*it, std::nullopt});
  const auto& theme = codeHighlightTheme();
  while (!stack.empty()) {
    const Frame f = stack.back();
    stack.pop_back();
    std::optional<QColor> color = f.inherited;
    if (!color) {
      const auto found = theme.constFind(f.span->className);
      if (found != theme.constEnd()) color = *found;
    }
    if (f.span->children.empty()) {
      // A span element with nothing in it also ends up here, and adds no run.
      if (f.span->text.isEmpty()) continue;
      // Neighbours of equal colour merge, so "a" and "b" without colour become one run "ab".
      if (!out.empty() && out.back().color == color) {
        out.back().text += f.span->text;
      } else {
        out.push_back({f.span->text, color});
      }
      continue;
    }
    for (auto it = f.span->children.rbegin(); it != f.span->children.rend(); ++it) stack.push_back({&*it, color});
  }
  return out;
}

// Loads the script and installs the helper. On failure it logs and leaves the engine unloaded;
// callers then get plain text instead of an error.
CodeHighlightEngine::CodeHighlightEngine() : engine_(std::make_unique<QJSEngine>()) {
  // The packaged script declares some variables after the closures that use
  // them, which the engine's compiler reports line by line; and it prints an
  // end-of-life notice on first use. Neither means anything to the user.
  // A filter, not a rule: it outlasts later rule changes (the engine is made
  // again after each release) and leaves other rules alone.
  static std::once_flag quietCompiler;
  std::call_once(quietCompiler, [] { previousLogFilter = QLoggingCategory::installFilter(quietCompilerWarnings); });
  // Set before the script is evaluated, so whatever it prints to the console goes nowhere.
  engine_->globalObject().setProperty(
      QStringLiteral("console"),
      engine_->evaluate(QStringLiteral("({log: function () {}, warn: function () {}, error: function () {}, "
                                       "info: function () {}, debug: function () {}})")));
  QFile file(scriptPath());
  if (!file.open(QIODevice::ReadOnly)) {
    diagnosticLog(QStringLiteral("⚠️ Code highlighting off: cannot read %1").arg(file.fileName()));
    return;
  }
  // The script exports itself into `exports` when there is one.
  engine_->globalObject().setProperty(QStringLiteral("exports"), engine_->newObject());
  const QJSValue result = engine_->evaluate(QString::fromUtf8(file.readAll()), file.fileName());
  if (result.isError()) {
    diagnosticLog(QStringLiteral("⚠️ Code highlighting off: %1").arg(result.toString()));
    return;
  }
  QJSValue hljs = engine_->globalObject().property(QStringLiteral("hljs"));
  // Depending on how the script was packaged, the library is a global of its own or what was put
  // into `exports`. Either way it ends up under the global name the helper uses.
  if (!hljs.isObject()) hljs = engine_->globalObject().property(QStringLiteral("exports"));
  engine_->globalObject().setProperty(QStringLiteral("hljs"), hljs);
  const QJSValue helper = engine_->evaluate(QString::fromLatin1(kHighlightHelper));
  engine_->globalObject().setProperty(QStringLiteral("__noluHighlight"), helper);
  loaded_ = hljs.property(QStringLiteral("highlight")).isCallable() && helper.isCallable();
}

CodeHighlightEngine::~CodeHighlightEngine() = default;

// A path from the environment wins without a check that it exists; a wrong one shows up when the
// constructor opens the file.
QString CodeHighlightEngine::scriptPath() {
  const QString configured = qEnvironmentVariable("NOLU_HIGHLIGHT_JS");
  if (!configured.isEmpty()) return configured;
  const QString minified = QStringLiteral("/usr/share/javascript/highlight.js/highlight.min.js");
  if (QFile::exists(minified)) return minified;
  return QStringLiteral("/usr/share/javascript/highlight.js/highlight.js");
}

bool CodeHighlightEngine::knowsLanguage(const QString& language) {
  if (!loaded_ || language.isEmpty()) return false;
  const QJSValue getLanguage =
      engine_->globalObject().property(QStringLiteral("hljs")).property(QStringLiteral("getLanguage"));
  const QJSValue found = getLanguage.call({QJSValue(language)});
  return !found.isError() && found.isObject();
}

// Nothing is returned when the engine is not loaded or the language is unknown. Otherwise the
// result has exactly one entry per input line, in order, and an empty entry marks a line the
// script failed on.
std::optional<std::vector<std::optional<QString>>> CodeHighlightEngine::highlightLines(const QString& language,
                                                                                       const QStringList& lines) {
  if (!loaded_) return std::nullopt;
  QJSValue jsLines = engine_->newArray(uint(lines.size()));
  for (qsizetype i = 0; i < lines.size(); ++i) jsLines.setProperty(quint32(i), lines[i]);
  const QJSValue result =
      engine_->globalObject().property(QStringLiteral("__noluHighlight")).call({QJSValue(language), jsLines});
  if (result.isError() || !result.isArray()) return std::nullopt;
  std::vector<std::optional<QString>> out;
  out.reserve(std::size_t(lines.size()));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QJSValue v = result.property(quint32(i));
    out.push_back(v.isString() ? std::optional<QString>(v.toString()) : std::nullopt);
  }
  return out;
}

// Gives one output line per newline-separated piece, whichever path is taken: "a\n" gives two
// lines, the second without runs. The engine may be null.
std::vector<HighlightedLine> highlightCodeOrPlain(CodeHighlightEngine* engine, const QString& language,
                                                  const QString& code) {
  const QStringList lines = code.split(QLatin1Char('\n'));
  std::vector<HighlightedLine> out;
  out.reserve(std::size_t(lines.size()));
  if (language.isEmpty() || !engine || !engine->isLoaded()) {
    for (const auto& line : lines) out.push_back(highlightPlainLine(line));
    return out;
  }
  QStringList trimmed;
  trimmed.reserve(lines.size());
  for (const auto& line : lines) trimmed.append(highlightTrimEnd(line));
  const auto html = engine->highlightLines(language, trimmed);
  if (!html) {
    // An unknown language reads as plain text, trimmed as the highlighter would.
    for (const auto& line : trimmed) out.push_back(highlightPlainLine(line));
    return out;
  }
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const auto& lineHtml = (*html)[std::size_t(i)];
    // A line that failed by itself falls back to its untrimmed text.
    out.push_back(lineHtml ? flattenCodeSpans(codeSpansFromHighlightHtml(*lineHtml)) : highlightPlainLine(lines[i]));
  }
  return out;
}

// Created on first use and never deleted, so no static destructor runs for it; the post routine
// stops the worker while the application is being torn down.
CodeHighlightService& CodeHighlightService::shared() {
  static CodeHighlightService* service = [] {
    auto* s = new CodeHighlightService();
    // Before the application goes: the worker's engine must not outlive it.
    qAddPostRoutine([] { CodeHighlightService::shared().shutdown(); });
    return s;
  }();
  return *service;
}

CodeHighlightService::CodeHighlightService() = default;

CodeHighlightService::~CodeHighlightService() { shutdown(); }

// Final, since nothing resets the stop flag. Queued jobs are dropped, but one being highlighted is
// finished before the join returns. The state mutex is let go first, because the worker needs it
// to see the flag. A second call finds nothing to join.
void CodeHighlightService::shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  released_.notify_all();
  const std::lock_guard thread(threadMutex_);
  if (worker_.joinable()) worker_.join();
}

bool CodeHighlightService::workerRunning() const {
  std::lock_guard lock(mutex_);
  return workerRunning_;
}

void CodeHighlightService::startWorkerIfNeeded() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || workerRunning_) return;
    // A warm-up alone starts a thread only if some job has run before; a pending release never
    // starts one.
    if (jobs_.empty() && !(wish_ == EngineWish::warmUp && needed_)) return;
    // Claimed under the lock before the thread exists, so two callers cannot both start a worker.
    workerRunning_ = true;
  }
  const std::lock_guard thread(threadMutex_);
  // An earlier worker that ended after a release is still joinable, and assigning over a joinable
  // std::thread would terminate the program. It has already cleared its running flag, so the wait
  // is short.
  if (worker_.joinable()) worker_.join();
  worker_ = std::thread([this] {
#if defined(__linux__)
    // Named, so a look at the process's threads tells it apart.
    pthread_setname_np(pthread_self(), kWorkerThreadName);
#endif
    workerLoop();
  });
}

// The null character keeps the parts apart: "c" with "pp" and "cp" with "p" would otherwise share
// a key.
QString CodeHighlightService::keyOf(const QString& language, const QString& code) { return language + QChar(0) + code; }

// Unpacks a stored entry by walking its run lengths over the joined text. The lines "ab", "" and
// "c" are stored as "abc" with lengths 2, -1, -1, 1, -1, where each -1 ends a line. Every call
// builds a new copy.
std::shared_ptr<const std::vector<HighlightedLine>> CodeHighlightService::lookup(const QString& key) const {
  const auto it = cache_.find(key);
  if (it == cache_.end()) return nullptr;
  const PackedLines& packed = it->second;
  auto lines = std::make_shared<std::vector<HighlightedLine>>();
  HighlightedLine line;
  qsizetype at = 0;
  for (const auto& [length, color] : packed.runs) {
    if (length < 0) {
      lines->push_back(std::move(line));
      line = {};
      continue;
    }
    line.push_back({packed.text.mid(at, length), color});
    at += length;
  }
  return lines;
}

// Must be called on the service's own thread, where deliver also runs. A null result means the
// text is not ready; the highlighted signal carries the key once it is.
std::shared_ptr<const std::vector<HighlightedLine>> CodeHighlightService::lookupOrRequest(const QString& language,
                                                                                          const QString& code) {
  const QString key = keyOf(language, code);
  if (auto hit = lookup(key)) return hit;
  // Already queued or being worked on, so repeated layouts of the same text cost one job.
  if (pending_.count(key)) return nullptr;
  pending_[key] = true;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return nullptr;
    jobs_.push_back(Job{key, language, code});
  }
  wake_.notify_one();
  startWorkerIfNeeded();
  return nullptr;
}

void CodeHighlightService::deliver(const QString& key, std::shared_ptr<const std::vector<HighlightedLine>> lines) {
  // The cache keeps its entries for many chats: made by the worker, they
  // would stay among the freed pages of its engine's heap and keep them
  // resident after the engine goes. This thread's packed copy is a few
  // hundred bytes a text in two blocks; the worker's goes back to its heap
  // now. A lookup unpacks it for the layout that asked.
  PackedLines packed;
  qsizetype chars = 0;
  std::size_t runs = 0;
  for (const HighlightedLine& line : *lines) {
    // One extra per line for the end marker.
    runs += line.size() + 1;
    for (const HighlightedRun& run : line) chars += run.text.size();
  }
  packed.text.reserve(chars);
  packed.runs.reserve(runs);
  for (const HighlightedLine& line : *lines) {
    for (const HighlightedRun& run : line) {
      packed.text += run.text;
      packed.runs.emplace_back(qint32(run.text.size()), run.color);
    }
    packed.runs.emplace_back(-1, std::nullopt);
  }
  lines.reset();
  pending_.erase(key);
  // A key enters the eviction order once, even if its text is delivered again, so the order and
  // the cache keep the same keys.
  if (cache_.find(key) == cache_.end()) order_.push_back(key);
  cache_[key] = std::move(packed);
  while (order_.size() > kHighlightCacheEntries) {
    cache_.erase(order_.front());
    order_.pop_front();
  }
  // Comes after the store, so a slot can look the text up at once.
  emit highlighted(key);
}

// There is one wish at a time, and the latest replaces one the worker has not yet taken.
void CodeHighlightService::ask(EngineWish wish) {
  {
    std::lock_guard lock(mutex_);
    wish_ = wish;
  }
  wake_.notify_one();
  released_.notify_all();  // a release awaited may have been replaced
}

void CodeHighlightService::releaseEngine() { ask(EngineWish::release); }

// Blocks until the release is done or has been overtaken by other work. It must not run on the
// worker thread, which it may join.
void CodeHighlightService::awaitRelease() {
  {
    std::unique_lock lock(mutex_);
    // The releasing flag covers the stretch in which the worker has already taken the wish but is
    // still destroying the engine.
    released_.wait(lock,
                   [this] { return stopping_ || !workerRunning_ || (wish_ != EngineWish::release && !releasing_); });
    if (workerRunning_) return;
  }
  // The worker left its loop: its thread's end is a join away. A worker
  // started meanwhile (the main thread joined the old one first) is left be.
  const std::lock_guard thread(threadMutex_);
  {
    // Taken inside the thread mutex. The reverse nesting occurs nowhere here, which keeps the two
    // from deadlocking.
    const std::lock_guard lock(mutex_);
    if (workerRunning_) return;
  }
  if (worker_.joinable()) worker_.join();
}

void CodeHighlightService::warmUp() {
  ask(EngineWish::warmUp);
  startWorkerIfNeeded();
}

void CodeHighlightService::workerLoop() {
  // Local to the loop, so the engine is created, used and destroyed on this one thread.
  std::unique_ptr<CodeHighlightEngine> engine;
  for (;;) {
    std::optional<Job> job;
    bool release = false;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty() || wish_ != EngineWish::none; });
      // Tested before the queue, so stopping wins over waiting jobs.
      if (stopping_) break;
      if (!jobs_.empty()) {
        job = std::move(jobs_.front());
        jobs_.pop_front();
        // Never cleared: from the first job on, a warm-up is worth building an engine for.
        needed_ = true;
      } else {
        release = wish_ == EngineWish::release;
        releasing_ = release;
      }
      // Queued work means the engine is in use: a release asked for
      // meanwhile is dropped (and no longer awaited).
      wish_ = EngineWish::none;
      released_.notify_all();
      // A warm-up before any code was highlighted builds nothing.
      if (!job && !release && !needed_) continue;
    }
    if (release) {
      if (engine) {
        engine.reset();
        engineLoaded_ = false;
        // The engine's pages stay in this thread's arena until trimmed.
        FreeHeapRelease::trimCHeap();
      }
      // The worker ends unless work came meanwhile; the next is started
      // when work is asked for (the thread's end gives its stack back).
      std::lock_guard lock(mutex_);
      releasing_ = false;
      released_.notify_all();
      // The check and the clearing of the running flag share one lock. A job queued earlier is
      // seen here and keeps the worker going; one queued later finds no worker running and starts
      // a new one.
      if (stopping_ || (jobs_.empty() && wish_ == EngineWish::none)) {
        workerRunning_ = false;
        return;
      }
      continue;
    }
    if (!engine) {
      engine = std::make_unique<CodeHighlightEngine>();
      engineLoaded_ = true;
    }
    // A warm-up ends here, with the engine ready for the next job.
    if (!job) continue;
    auto lines = std::make_shared<const std::vector<HighlightedLine>>(
        highlightCodeOrPlain(engine.get(), job->language, job->code));
    // Queued to the service's thread, so the unlocked cache is never touched from here. The lines
    // are moved along, leaving deliver to drop the last reference.
    QMetaObject::invokeMethod(
        this, [this, key = job->key, lines = std::move(lines)]() mutable { deliver(key, std::move(lines)); },
        Qt::QueuedConnection);
  }
  engine.reset();
  engineLoaded_ = false;
}

}  // namespace nolu
