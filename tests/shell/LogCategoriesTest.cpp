// Every library's diagnostic lines carry the logging category of that
// library, so that QT_LOGGING_RULES can silence one subsystem and keep the
// others; all of them still reach the one sink.
#include "LogCapture.h"
#include "QtPrinters.h"
#include "auth/ProfileLocalStore.h"
#include "conversations/view/ConversationsPageState.h"
#include "core/DiagnosticLog.h"
#include "core/json/JsonText.h"
#include "im/store/LocalDb.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <functional>

namespace nolu {
namespace {

// Pairs a category with an action that is expected to log under it. Both tests walk the same list,
// run each action under a capture of its own and compare the categories that the capture saw.
struct Source {
  const char* category;
  std::function<void()> logOneLine;
};

class LogCategoriesTest : public ::testing::Test {
 protected:
  // Filter rules hold for the whole process, so they are emptied here or the next test would run
  // with this one's.
  void TearDown() override { QLoggingCategory::setFilterRules(QString()); }

  // Some of the actions use the fixture's temporary directory through `this`, so they must run
  // while the fixture lives.
  std::vector<Source> sources() {
    return {
        {"nolu.core", [] { parseJson(QByteArray("{"), u"probe"); }},
        {"nolu.auth",
         [this] {
           const QString path = dir_.filePath(QStringLiteral("broken-session.json"));
           QFile f(path);
           ASSERT_TRUE(f.open(QIODevice::WriteOnly));
           f.write("{\"a\":");
           // Closed before the load, so that the unfinished JSON is in the file when it is read.
           f.close();
           ProfileLocalStore::load(path);
         }},
        {"nolu.im",
         [this] {
           LocalDb db(LocalDbDeps{dir_.path()});
           ASSERT_TRUE(QCoro::waitFor(db.switchUserNamespace(QStringLiteral("u1"))).hasValue());
         }},
        {"nolu.conversations", [] { ConversationsPageState().onAddMenu(QStringLiteral("addFriend")); }},
        {"nolu", [] { diagnosticLog(QStringLiteral("from a test")); }},
    };
  }

  QTemporaryDir dir_;
};

TEST_F(LogCategoriesTest, EachLibraryLogsUnderItsOwnCategory) {
  for (const Source& s : sources()) {
    SCOPED_TRACE(s.category);
    // A new capture for each source, so a line from an earlier one cannot satisfy the check.
    test::LogCapture log;
    s.logOneLine();
    EXPECT_TRUE(log.categories().contains(QString::fromLatin1(s.category)))
        << log.categories().join(u',').toStdString();
  }
}

TEST_F(LogCategoriesTest, ARuleSilencesOneLibraryAndKeepsTheOthers) {
  // The rule names one category without a wildcard and turns off its debug level, so `nolu` and
  // its other subcategories keep logging.
  QLoggingCategory::setFilterRules(QStringLiteral("nolu.im.debug=false"));
  for (const Source& s : sources()) {
    SCOPED_TRACE(s.category);
    test::LogCapture log;
    s.logOneLine();
    EXPECT_FALSE(log.categories().contains(QStringLiteral("nolu.im")));
    // The silenced source must leave no line at all, under this or another category.
    if (QLatin1String(s.category) == QLatin1String("nolu.im")) {
      EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
    } else {
      EXPECT_TRUE(log.categories().contains(QString::fromLatin1(s.category)));
    }
  }
}

}  // namespace
}  // namespace nolu
