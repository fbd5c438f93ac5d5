// A rule of the coroutines that no compiler warning keeps: GCC 12 does not keep
// the storage of a braced list in the coroutine frame, so a range-for over
// `{a, b}` whose body awaits reads freed memory after the first suspension.
// The scan finds such loops in the client's sources.
#include <gtest/gtest.h>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include "support/paths/BuildPaths.h"

namespace {

// The index just past the bracket that closes the one at `open`, or -1.
qsizetype pastClosing(const QString& text, qsizetype open, QChar opening, QChar closing) {
  int depth = 0;
  for (qsizetype i = open; i < text.size(); ++i) {
    if (text[i] == opening) ++depth;
    if (text[i] == closing && --depth == 0) return i + 1;
  }
  return -1;
}

// "file:line" of every range-for over a braced list whose body awaits.
QStringList awaitingLoopsOverBracedLists(const QString& path, const QString& text) {
  static const QRegularExpression forHead(QStringLiteral("\\bfor\\s*\\("));
  static const QRegularExpression bracedRange(QStringLiteral(":\\s*\\{"));
  QStringList found;
  for (auto it = forHead.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    const qsizetype open = m.capturedEnd() - 1;
    const qsizetype headEnd = pastClosing(text, open, u'(', u')');
    if (headEnd < 0) continue;
    const QString head = text.mid(open, headEnd - open);
    if (head.contains(u';') || !head.contains(bracedRange)) continue;
    qsizetype bodyStart = headEnd;
    while (bodyStart < text.size() && text[bodyStart].isSpace()) ++bodyStart;
    const qsizetype bodyEnd = bodyStart < text.size() && text[bodyStart] == u'{'
                                  ? pastClosing(text, bodyStart, u'{', u'}')
                                  : text.indexOf(u';', bodyStart) + 1;
    if (bodyEnd <= bodyStart) continue;
    if (text.mid(bodyStart, bodyEnd - bodyStart).contains(QLatin1String("co_await"))) {
      found << path + QLatin1Char(':') + QString::number(text.left(m.capturedStart()).count(u'\n') + 1);
    }
  }
  return found;
}

TEST(CoroutineRulesTest, TheScanFindsAnAwaitingLoopOverABracedListAndNothingElse) {
  const QString text = QStringLiteral(
      "QCoro::Task<> a() {\n"
      "  for (const QString& k : {x, y}) {\n"
      "    co_await f(k);\n"
      "  }\n"
      "}\n"
      "QCoro::Task<> b() {\n"
      "  for (const QString& k : {x, y}) names << k;\n"
      "  const std::array<QString, 2> keys = {x, y};\n"
      "  for (const QString& k : keys) co_await f(k);\n"
      "  for (int i = 0; i < 2; ++i) co_await f({x});\n"
      "  for (auto [k, v] : {std::pair{1, 2}}) co_await g(k, v);\n"
      "}\n");
  EXPECT_EQ(awaitingLoopsOverBracedLists(QStringLiteral("t.cpp"), text),
            (QStringList{QStringLiteral("t.cpp:2"), QStringLiteral("t.cpp:11")}));
}

TEST(CoroutineRulesTest, NoAwaitingLoopOverABracedListInTheClient) {
  QStringList found;
  for (const char* folder : {"app", "runner", "tools"}) {
    const QString root = nolu::test::sourceDir() + QStringLiteral("/") + QLatin1String(folder);
    QDirIterator files(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
      QFile file(files.next());
      ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
      found << awaitingLoopsOverBracedLists(file.fileName().mid(nolu::test::sourceDir().size() + 1),
                                            QString::fromUtf8(file.readAll()));
    }
  }
  EXPECT_TRUE(found.isEmpty()) << "loop over a named array instead:\n" << found.join(u'\n').toStdString();
}

}  // namespace
