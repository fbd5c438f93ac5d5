#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/text/TextHash.h"

class QJSEngine;

namespace nolu {

// One node of the highlighter's output: a class name (may be empty) and
// either a text or child nodes.
struct CodeSpan {
  QString className;
  QString text;
  std::vector<CodeSpan> children;
};

// The highlighter writes HTML spans; this reads them back into nodes.
std::vector<CodeSpan> codeSpansFromHighlightHtml(const QString& html);

// A run of code text in one colour; no colour means the code style's own.
struct HighlightedRun {
  QString text;
  std::optional<QColor> color;
  friend bool operator==(const HighlightedRun&, const HighlightedRun&) = default;
};
using HighlightedLine = std::vector<HighlightedRun>;

// Depth first: a node takes the theme colour of the nearest enclosing node
// that had one, else its own class's.
HighlightedLine flattenCodeSpans(const std::vector<CodeSpan>& spans);

// highlight.js in a JavaScript engine. Not thread-safe: one per thread.
class CodeHighlightEngine {
 public:
  CodeHighlightEngine();
  ~CodeHighlightEngine();
  CodeHighlightEngine(const CodeHighlightEngine&) = delete;
  CodeHighlightEngine& operator=(const CodeHighlightEngine&) = delete;

  // The script's path: NOLU_HIGHLIGHT_JS, else the Debian package's file.
  static QString scriptPath();
  bool isLoaded() const { return loaded_; }
  bool knowsLanguage(const QString& language);
  // The HTML of each line, or nothing for a line the highlighter failed on;
  // nothing at all when the language is unknown or the script did not load.
  std::optional<std::vector<std::optional<QString>>> highlightLines(const QString& language, const QStringList& lines);

 private:
  std::unique_ptr<QJSEngine> engine_;
  bool loaded_ = false;
};

// The lines of one code text: each line's trailing white space is removed
// and the line highlighted on its own; a line the highlighter fails on keeps
// its untrimmed text uncoloured. An unknown language gives every line
// trimmed and uncoloured; no language, every line as written.
std::vector<HighlightedLine> highlightCodeOrPlain(CodeHighlightEngine* engine, const QString& language,
                                                  const QString& code);

// The process-wide highlighter: a worker thread running the engine, a cache
// of finished code texts, and a signal when one is ready. The worker exists
// while the engine does: it starts with the first code text (or a warm-up
// once code has been shown) and ends after a release, giving back its stack.
class CodeHighlightService : public QObject {
  Q_OBJECT
 public:
  // The worker thread's name, as the system lists it.
  static constexpr const char* kWorkerThreadName = "nolu-highlight";

  static CodeHighlightService& shared();
  ~CodeHighlightService() override;

  static QString keyOf(const QString& language, const QString& code);
  // The highlighted lines when ready; otherwise nothing, and the work is
  // queued (once per key).
  std::shared_ptr<const std::vector<HighlightedLine>> lookupOrRequest(const QString& language, const QString& code);
  std::shared_ptr<const std::vector<HighlightedLine>> lookup(const QString& key) const;
  // The script engine takes ~8 MB and ~70 ms to make. `releaseEngine` drops
  // it once no work is queued (the worker then gives the freed heap back and
  // ends); work asked for later makes it again on a new worker. `warmUp`
  // makes a released engine again ahead of the next code block (a chat page
  // opening), so that block is not left uncoloured while the script loads.
  void releaseEngine();
  void warmUp();
  // Any thread: returns once a release asked for has been carried out and,
  // when the worker ended with it, once its thread is gone. A thread's end
  // frees what its allocator cache held, after the worker's own trim: the
  // heap is trimmed after this wait. At once when no release is under way.
  void awaitRelease();
  // Whether the worker holds a loaded engine now (tests, benchmarks).
  bool engineLoaded() const { return engineLoaded_.load(); }
  // Whether a worker thread is running now (tests).
  bool workerRunning() const;
  // Stops the worker (the application's teardown calls it).
  void shutdown();

 signals:
  void highlighted(const QString& key);

 private:
  CodeHighlightService();
  void workerLoop();
  // The last of releaseEngine / warmUp asked for, not done yet.
  enum class EngineWish { none, release, warmUp };
  void ask(EngineWish wish);
  // Starts a worker when none runs and there is work for one; joins the
  // one that ended first (it has left its loop).
  void startWorkerIfNeeded();
  void deliver(const QString& key, std::shared_ptr<const std::vector<HighlightedLine>> lines);

  struct Job {
    QString key;
    QString language;
    QString code;
  };
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  EngineWish wish_ = EngineWish::none;
  // A warm-up makes again an engine code has needed, never a first one: a
  // user who is shown no code never pays for it.
  bool needed_ = false;
  bool workerRunning_ = false;
  // The worker took a release and has not yet ended or gone on with work.
  bool releasing_ = false;
  std::condition_variable released_;  // releasing_ cleared, or the worker ended
  std::atomic<bool> engineLoaded_ = false;
  // Joined and replaced on the main thread, joined by `awaitRelease` on any.
  std::mutex threadMutex_;
  std::thread worker_;
  // A finished text as the cache keeps it: the texts of its runs in one
  // string, each run's length and colour in one list, a length of -1 ending
  // a line. Two blocks an entry, not one per run: entries are made while a
  // chat is open and stay for many, among the pages its views free.
  struct PackedLines {
    QString text;
    std::vector<std::pair<qint32, std::optional<QColor>>> runs;
  };
  // Main thread only.
  std::unordered_map<QString, PackedLines, TextHash> cache_;
  std::list<QString> order_;  // oldest first
  std::unordered_map<QString, bool, TextHash> pending_;
};

}  // namespace nolu
