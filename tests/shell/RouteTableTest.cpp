/*
 * Pins down the app's route table and the helpers around it, with expected values written out by
 * hand. The first tests read the shared table by position and by name; the next ones take a
 * route's text apart into path and query and derive a chat's tag from it. The last ones turn page
 * type names into QML addresses and check these against the files really compiled into the
 * resources. Nothing here opens a window or changes the shared table.
 */
#include "core/routes/ChatRouteTag.h"
#include "core/routes/PageLocator.h"
#include "core/routes/RouteArguments.h"
#include "shell/routes/AppRoutes.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

using namespace nolu;

TEST(RouteTableTest, HasFortyFourUniqueRoutesInOrder) {
  const auto& table = AppRoutes::all();
  // Fatal, because the indexed reads below would run past the end of a shorter table.
  ASSERT_EQ(table.size(), 44u);
  QSet<QString> names;
  for (const RouteEntry& e : table) names.insert(e.name);
  // The set drops duplicates, so 44 names from 44 entries means that none repeats.
  EXPECT_EQ(names.size(), 44);
  EXPECT_EQ(table.front().name, QStringLiteral("/"));
  EXPECT_EQ(table.back().name, QStringLiteral("/text-document"));
  EXPECT_EQ(&AppRoutes::all(), &table);  // built once and shared

  QStringList home;
  // Positions 8 to 13 must hold the six home routes in the same order as homeRoutes(), so a route
  // inserted before them shifts this block and fails the test.
  for (size_t i = 8; i < 14; ++i) home << table[i].name;
  EXPECT_EQ(home, AppRoutes::homeRoutes());
  EXPECT_EQ(table[14].name, QStringLiteral("/chat"));
}

TEST(RouteTableTest, EntriesCarryTheirTransitionAndSettings) {
  struct Case {
    const char* route;
    const char* page;
    const char* binding;
    RouteTransition transition;
    int durationMs;
    bool swipeBack;
    bool opaque;
  };
  using T = RouteTransition;
  // A sample of the table, not all of it. An empty binding text stands for a route with no binding
  // name, as with the agreement page.
  const Case cases[] = {
      {"/", "SplashPage", "SplashBinding", T::Default, 300, false, true},
      {"/login", "LoginPage", "LoginBinding", T::Default, 300, false, true},
      {"/app-agreement", "AppAgreementPage", "", T::SlideFromRight, 300, true, true},
      {"/home/contacts", "HomeShell", "HomeBinding", T::Fade, 300, false, true},
      {"/chat", "ChatPage", "ChatBinding", T::SlideFromRight, 250, true, false},
      {"/favorites", "FavoritesPage", "FavoritesBinding", T::SlideFromRight, 250, true, true},
      {"/settings/about", "AboutPage", "SettingsLinksBinding", T::SlideFromRight, 300, true, true},
      {"/settings/accounts", "AccountSwitchPage", "AccountSwitchBinding", T::SlideFromRight, 300, true, true},
      {"/agent/conn-security", "AgentConnectionsPage", "AgentPagesBinding", T::SlideFromRight, 300, true, true},
      // Over the edit page, which stays visible.
      {"/agent/introduction", "AgentIntroductionEditorPage", "AgentPagesBinding", T::Fade, 160, false, false},
      {"/text-document", "TextDocumentScreen", "TextDocumentBinding", T::SlideFromRight, 300, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    const RouteEntry* e = AppRoutes::find(AppRoutes::all(), QString::fromLatin1(c.route));
    // Stops at an unknown route before the pointer is used; the checks after it go on past a
    // mismatch, so one run reports every wrong field.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->page, QString::fromLatin1(c.page));
    EXPECT_EQ(e->bindingName, QString::fromLatin1(c.binding));
    EXPECT_EQ(e->transition, c.transition);
    EXPECT_EQ(e->durationMs, c.durationMs);
    EXPECT_EQ(e->swipeBack, c.swipeBack);
    EXPECT_EQ(e->opaque, c.opaque);
  }
}

TEST(RouteTableTest, EachHomeRouteHasItsOwnBindingObject) {
  const auto& table = AppRoutes::all();
  // Holds addresses, not names: two home routes sharing one binding object would leave fewer than
  // six.
  QSet<const void*> bindings;
  for (const QString& route : AppRoutes::homeRoutes()) {
    const RouteEntry* e = AppRoutes::find(table, route);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->binding, nullptr);
    bindings.insert(e->binding.get());
  }
  EXPECT_EQ(bindings.size(), 6);
  // A fresh table makes fresh binding objects.
  EXPECT_NE(AppRoutes::build()[0].binding.get(), table[0].binding.get());
}

TEST(RouteTableTest, RoutePathAndQueryRoundTrip) {
  struct Case {
    QString text;
    QString path;
  };
  // Outer blanks are trimmed and the query is cut off; blank text gives an empty path.
  const Case paths[] = {
      {QStringLiteral("/chat?session_id=1"), QStringLiteral("/chat")},
      {QStringLiteral("  /chat  "), QStringLiteral("/chat")},
      {QStringLiteral("/home/agents?x=1&y=2"), QStringLiteral("/home/agents")},
      {QStringLiteral("   "), QString()},
  };
  for (const Case& c : paths) EXPECT_EQ(routePathOf(c.text), c.path) << c.text.toStdString();

  // The second value holds characters that have a meaning of their own in a query, so it survives
  // the round trip only if it is escaped when written and unescaped when read.
  const QMap<QString, QString> query{{QStringLiteral("a"), QStringLiteral("1")},
                                     {QStringLiteral("q"), QStringLiteral("x&y=z +%")}};
  const QString name = routeNameWithQuery(QStringLiteral("/report"), query);
  // QMap keeps its keys sorted, so "a" is written before "q". The escaped form of the second value
  // is left open here; reading it back is what checks it.
  EXPECT_TRUE(name.startsWith(QStringLiteral("/report?a=1&q=")));
  EXPECT_EQ(routePathOf(name), QStringLiteral("/report"));
  EXPECT_EQ(routeQueryOf(name), query);
  // With no parameters the path comes back without a trailing question mark.
  EXPECT_EQ(routeNameWithQuery(QStringLiteral("/report"), {}), QStringLiteral("/report"));
}

TEST(RouteTableTest, ChatTagComesFromArgumentsThenQuery) {
  struct Case {
    const char* name;
    QString route;
    QVariant args;
    QMap<QString, QString> query;
    std::optional<QString> tag;
  };
  // The id is trimmed (" s1 " gives "chat:s1") and a number becomes text (42 gives "chat:42").
  // With both sources present, "a" from the arguments beats "b" from the query. A bare string is
  // not taken as an id, and a blank id gives no tag instead of an empty one.
  const Case cases[] = {
      {"map argument", "/chat", QVariantMap{{"session_id", " s1 "}}, {}, QStringLiteral("chat:s1")},
      {"numeric id", "/chat", QVariantMap{{"session_id", 42}}, {}, QStringLiteral("chat:42")},
      {"query", "/chat?session_id=s2", QVariant(), {{"session_id", "s2"}}, QStringLiteral("chat:s2")},
      {"argument wins", "/chat", QVariantMap{{"session_id", "a"}}, {{"session_id", "b"}}, QStringLiteral("chat:a")},
      {"not a map", "/chat", QVariant(QStringLiteral("s3")), {}, std::nullopt},
      {"blank", "/chat", QVariantMap{{"session_id", "  "}}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chatControllerTag({c.route, routePathOf(c.route), c.args, c.query}), c.tag);
  }
}

// A page is found in whichever module's folder holds it.
TEST(RouteTableTest, PagesAreFoundInTheirOwnModulesFolder) {
  const struct {
    const char* pageType;
    const char* url;
  } cases[] = {
      {"PlaceholderPage", "qrc:/Nolu/qml/PlaceholderPage.qml"},
      {"LoginPage", "qrc:/Nolu/Auth/qml/LoginPage.qml"},
      {"HomeShell", "qrc:/Nolu/Shell/qml/HomeShell.qml"},
      {"ChatPage", "qrc:/Nolu/Chat/qml/ChatPage.qml"},
      {"ConversationsPage", "qrc:/Nolu/Conversations/qml/ConversationsPage.qml"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PageLocator::urlFor(QString::fromLatin1(c.pageType)), QUrl(QString::fromLatin1(c.url))) << c.pageType;
  }
  // Unlike urlFor(), find() has no fallback: an empty result means that there is no such page.
  EXPECT_TRUE(PageLocator::find(QString()).isEmpty());
  // Only those folders are looked in: a file in a subfolder would show the
  // placeholder instead.
  QDirIterator it(QStringLiteral(":/Nolu"), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
  int files = 0;
  while (it.hasNext()) {
    const QString path = it.next();
    ++files;
    // The resource path begins with a colon, so ":/Nolu/Auth/qml/LoginPage.qml" becomes
    // "qrc:/Nolu/Auth/qml/LoginPage.qml", looked up as "LoginPage". Since the name alone is the
    // key, two modules with a file of the same name would fail here for one of them.
    EXPECT_EQ(PageLocator::find(QFileInfo(path).completeBaseName()), QUrl(QStringLiteral("qrc") + path));
  }
  // Without this the loop would pass even if no QML files had been linked into the test.
  EXPECT_GT(files, 50);
}

TEST(RouteTableTest, UnwrittenPagesUseThePlaceholderWithAReadableTitle) {
  EXPECT_EQ(PageLocator::urlFor(QStringLiteral("NotWrittenYetPage")), PageLocator::placeholderUrl());
  // The fallback page must itself be found, or each unwritten page would lead nowhere.
  EXPECT_FALSE(PageLocator::find(QStringLiteral("PlaceholderPage")).isEmpty());
  // A closing "Page" is dropped and the remaining words are split at their capitals; "HomeShell"
  // has no such ending and keeps both words.
  EXPECT_EQ(PageLocator::placeholderTitle(QStringLiteral("AccountSettingsPage")), QStringLiteral("Account Settings"));
  EXPECT_EQ(PageLocator::placeholderTitle(QStringLiteral("HomeShell")), QStringLiteral("Home Shell"));
}
