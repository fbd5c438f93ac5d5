// One opening of the picker with its favourites kept by the development
// back end: the machine in use filters them, the machine sheet's choice
// replaces it and unticks, a favourite opens its folder (a file favourite
// its parent), ticks keep their order (one at a time in single mode), and
// the result is what was confirmed.
#include "FavoritesBackEnd.h"
#include "QtPrinters.h"
#include "SilentTransferPrompts.h"
#include "core/Clock.h"
#include "core/http/HttpClient.h"
#include "core/http/TailnetCertificates.h"
#include "remote_files/picker/RemoteFilePicker.h"
#include "remote_files/picker/RemoteFolderSource.h"
#include "remote_files/server/FileServerClient.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QTest>

namespace nolu {
namespace {

// Runs a RemoteFilePicker against a fake folder source and a back end that keeps the favourites
// for the test. Tests that need favourites add them before open(), so the picker's first load
// already finds them. After that they act on the picker directly and read the outcome from its
// getters, its folder model or the awaited result. Listings and favourite changes finish later
// through the event loop, so the tests wait for a condition, up to this limit, before they check
// what follows from it.
constexpr int kPickerWaitMs = 10'000;

// Every folder lists one file; the host reports machine "A".
class MachineA final : public RemoteFolderSource {
 public:
  // No path means the default folder, /home/ann, and a given path comes back unchanged as
  // currentPath, so a test can read there which folder the picker asked for. The entry's path is
  // built from the folder: /srv/src lists /srv/src/f.txt. Its other fields keep their defaults.
  QCoro::Task<RemoteListing> list(std::optional<QString> path, bool) override {
    RemoteListing l;
    l.ok = true;
    l.currentPath = path.value_or(QStringLiteral("/home/ann"));
    l.machineName = QStringLiteral("A");
    RemoteFileEntry e;
    e.path = l.currentPath + QStringLiteral("/f.txt");
    e.name = QStringLiteral("f.txt");
    l.entries.append(e);
    co_return l;
  }
  QCoro::Task<Created> createFolder(std::optional<QString>, QString) override { co_return Created{}; }
};

class RemoteFilePickerTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no picker runs without its back end.
  void SetUp() override { ASSERT_TRUE(backEnd_.start()); }
  // A fatal assertion needs a void function, so a refused add is only recorded and a default
  // favourite returned. Tests use the id of the returned value to tick and open.
  FavoritePath add(const QString& path, bool folder, const QString& machine) {
    const auto added = backEnd_.add(path, folder, machine);
    EXPECT_TRUE(added.has_value()) << path.toStdString();
    return added.value_or(FavoritePath{});
  }
  std::unique_ptr<RemoteFilePicker> open(bool multiple) {
    RemoteFilePickerDeps deps{.source = std::make_unique<MachineA>(),
                              .favorites = FavoritePathService(backEnd_.api()),
                              .server = server,
                              .prompts = prompts,
                              .preferences = std::nullopt,
                              .clock = Clock::app()};
    auto picker = std::make_unique<RemoteFilePicker>(
        std::move(deps), RemoteFilePickerOptions{RemotePickTarget::Both, multiple, QStringLiteral("k"), QString()});
    picker->start();
    RemoteFilePicker* p = picker.get();
    // The two loads are separate: the machine's name comes with the listing, the favourites from
    // the back end. The filtered list needs both, so waiting for one alone would make the first
    // checks depend on timing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !p->favoritesLoading() && !p->model()->loading(); }, kPickerWaitMs));
    return picker;
  }
  static QStringList paths(const QList<FavoritePath>& list) {
    QStringList out;
    for (const FavoritePath& f : list) out.append(f.path);
    return out;
  }

  // Pickers are locals of the test bodies, so they are destroyed before these members; the back
  // end, declared first, goes last.
  test::FavoritesBackEnd backEnd_;
  FileServerClient server{std::make_shared<TailnetCertificateRule>(QList<QSslCertificate>{}), Clock::app()};
  test::SilentTransferPrompts prompts;
};

TEST_F(RemoteFilePickerTest, TheListingsMachineFiltersTheFavouritesAndTheSheetsChoiceReplacesItAndUnticks) {
  const FavoritePath notes = add(QStringLiteral("/home/ann/notes.md"), false, QStringLiteral("A"));
  const FavoritePath src = add(QStringLiteral("/srv/src"), true, QStringLiteral("A"));
  const FavoritePath b = add(QStringLiteral("/data"), true, QStringLiteral("B"));
  auto picker = open(true);
  ASSERT_EQ(picker->machineInUse(), QStringLiteral("A"));
  // In the order the back end lists them.
  EXPECT_EQ(paths(picker->visibleFavorites()), (QStringList{notes.path, src.path}));
  EXPECT_EQ(picker->favoritePathsOfMachine(), (QStringList{notes.path, src.path}));
  const QVariantList machines = picker->favoriteMachinesForView();
  ASSERT_EQ(machines.size(), 2);
  EXPECT_EQ(machines[0].toMap().value("name"), QStringLiteral("A"));
  EXPECT_EQ(machines[0].toMap().value("count"), 2);
  EXPECT_TRUE(machines[0].toMap().value("inUse").toBool());
  // The counts cover the favourites of both machines, not the filtered list: B shows 1 while none
  // of its rows is visible.
  EXPECT_EQ(machines[1].toMap().value("count"), 1);

  // Ticks keep their order and come back as entries.
  picker->toggleFavoriteSelection(notes.id);
  picker->toggleFavoriteSelection(src.id);
  EXPECT_EQ(picker->selectedFavoriteCount(), 2);
  picker->chooseMachine(QStringLiteral("B"));
  EXPECT_EQ(paths(picker->visibleFavorites()), QStringList{b.path});
  EXPECT_EQ(picker->selectedFavoriteCount(), 0) << "choosing a machine unticks";
  picker->chooseMachine(QStringLiteral("A"));
  // Ticked in the reverse of the listed order, so the result below can only match if it follows
  // the ticks. Had the earlier ticks survived the change to B and back, these two calls would
  // clear them instead.
  picker->toggleFavoriteSelection(src.id);
  picker->toggleFavoriteSelection(notes.id);
  // One opener waits before the end, others ask after it: all hear the same.
  auto early = picker->result();
  picker->confirmFavorites();
  for (auto result :
       {QCoro::waitFor(std::move(early)), QCoro::waitFor(picker->result()), QCoro::waitFor(picker->result())}) {
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), 2);
    EXPECT_EQ((*result)[0].path, src.path);
    EXPECT_TRUE((*result)[0].isDirectory);
    EXPECT_EQ((*result)[1].path, notes.path);
    // A favourite records no file size, so the entry leaves it unset instead of claiming 0.
    EXPECT_FALSE((*result)[1].size.has_value());
  }
}

TEST_F(RemoteFilePickerTest, AFavouriteOpensItsFolderAndAMarkTogglesOnTheListingsMachine) {
  struct Case {
    QString path;
    bool folder;
    QString opens;
    QString label;
  };
  // A file opens what stands before its last slash: C:/a.txt gives C: with no slash left at the
  // end, and that is its label too. A folder opens itself.
  const Case cases[] = {
      {QStringLiteral("/home/ann/notes.md"), false, QStringLiteral("/home/ann"), QStringLiteral("ann")},
      {QStringLiteral("C:/a.txt"), false, QStringLiteral("C:"), QStringLiteral("C:")},
      {QStringLiteral("/srv/src"), true, QStringLiteral("/srv/src"), QStringLiteral("src")},
  };
  QList<FavoritePath> added;
  for (const Case& c : cases) added.append(add(c.path, c.folder, QStringLiteral("A")));
  auto picker = open(false);
  for (int i = 0; i < 3; ++i) {
    // Needed in each round, because opening a favourite leaves the favourites view.
    picker->toggleFavoritesView();
    ASSERT_TRUE(picker->showingFavorites());
    picker->openFavorite(added[i].id);
    EXPECT_FALSE(picker->showingFavorites());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picker->model()->loading(); }, kPickerWaitMs));
    EXPECT_EQ(picker->model()->currentPath(), cases[i].opens) << cases[i].path.toStdString();
    const QVariantList crumbs = picker->model()->breadcrumbsForView();
    ASSERT_FALSE(crumbs.isEmpty());
    EXPECT_EQ(crumbs.last().toMap().value("label").toString(), cases[i].label) << cases[i].path.toStdString();
  }
  // Single mode: a new tick replaces the old one.
  picker->toggleFavoriteSelection(added[0].id);
  picker->toggleFavoriteSelection(added[1].id);
  EXPECT_EQ(picker->selectedFavoriteCount(), 1);

  // The star on a row of the folder shown adds it under machine "A", and again removes it.
  const QString file = QStringLiteral("/srv/src/f.txt");
  // The loop ended in /srv/src, so this file is the one row of the folder now shown. The path is
  // marked busy as soon as the call returns, before the back end has answered.
  picker->toggleFavorite(file);
  EXPECT_TRUE(picker->favoriteBusyPaths().contains(file));
  ASSERT_TRUE(QTest::qWaitFor([&] { return picker->favoritePathsOfMachine().contains(file); }, kPickerWaitMs));
  EXPECT_FALSE(picker->favoriteBusyPaths().contains(file));
  picker->toggleFavorite(file);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !picker->favoritePathsOfMachine().contains(file); }, kPickerWaitMs));
  // Read through a new service, so the three left are what the back end holds, not just what the
  // picker shows.
  EXPECT_EQ(QCoro::waitFor(FavoritePathService(backEnd_.api()).list()).size(), 3);

  // The limit is 50 characters with the dots counted: 60 become three dots and the last 47, while
  // exactly 50 stay whole.
  EXPECT_EQ(RemoteFilePicker::shortenPath(QString(60, u'x')), QStringLiteral("...") + QString(47, u'x'));
  EXPECT_EQ(RemoteFilePicker::shortenPath(QString(50, u'x')), QString(50, u'x'));
}

TEST_F(RemoteFilePickerTest, DismissedItAnswersNothingAndTheCurrentFolderOnlyWhenItIsARealPath) {
  auto picker = open(true);
  // The default listing has no path of its own yet: nothing to return.
  picker->useCurrentDirectory();
  EXPECT_FALSE(picker->isFinished());
  picker->model()->openFolder(QStringLiteral("/home/ann/f.txt"));  // a file: not opened
  picker->model()->openPath(QStringLiteral("/srv"), QStringLiteral("srv"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !picker->model()->loading(); }, kPickerWaitMs));
  picker->useCurrentDirectory();
  auto chosen = QCoro::waitFor(picker->result());
  ASSERT_TRUE(chosen.has_value());
  ASSERT_EQ(chosen->size(), 1);
  EXPECT_EQ(chosen->first().path, QStringLiteral("/srv"));
  EXPECT_TRUE(chosen->first().isDirectory);

  auto other = open(true);
  other->dismiss();
  // Dismissing gives no value at all, which a caller can tell apart from a list. It takes a second
  // picker because the first has already given its result.
  EXPECT_FALSE(QCoro::waitFor(other->result()).has_value());
}

}  // namespace
}  // namespace nolu
