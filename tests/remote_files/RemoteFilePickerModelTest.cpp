// The picker's model over a scripted host: crumbs, selection, order, the
// remembered folder and folder creation.
#include "QtPrinters.h"
#include "core/Clock.h"
#include "core/i18n/AppTranslations.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "core/platform/PreferenceStore.h"
#include "remote_files/picker/RemoteFilePickerModel.h"
#include "remote_files/picker/RemoteFolderSource.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QCoroTimer>
#include <QMap>
#include <QTest>
#include <QTimeZone>

namespace nolu {
namespace {

// Runs the picker model against in-memory doubles: a table of folders as the host, a map as the
// preference store and a clock that moves by hand. A test starts a load, waits in settle() until
// the model is no longer loading, and then compares crumbs, entries and selection as plain string
// lists. To catch the model in the middle of a load or a creation, the host suspends on a timer
// that the test later restarts with zero. The tests also read what the host was asked and what the
// preferences hold.
RemoteFileEntry folder(const QString& path) {
  RemoteFileEntry e;
  e.path = path;
  e.name = RemoteFilePickerModel::baseNameOf(path).value_or(path);
  e.isDirectory = true;
  return e;
}

// Built on folder(), so both kinds of entry derive their name from the path in the same way.
// Without a time, modifiedAt stays empty, which means unknown.
RemoteFileEntry file(const QString& path, std::optional<QDateTime> at = std::nullopt) {
  RemoteFileEntry e = folder(path);
  e.isDirectory = false;
  e.modifiedAt = at;
  return e;
}

// A host whose folders are a table; the default folder is /home/ann.
class TableHost final : public RemoteFolderSource {
 public:
  // A path absent from the table fails to list, while one mapped to an empty list is an empty
  // folder.
  QMap<QString, QList<RemoteFileEntry>> folders;
  // One element for each listing asked, in order. An empty optional means that the default folder
  // was requested.
  QList<std::optional<QString>> asked;
  // Grows together with `asked`, so equal positions belong to the same request.
  QList<bool> hiddenAsked;
  // The listing of this folder waits until `gate` fires.
  QString heldFolder;
  QTimer gate;

  QCoro::Task<RemoteListing> list(std::optional<QString> path, bool showHidden) override {
    asked.append(path);
    hiddenAsked.append(showHidden);
    if (path && *path == heldFolder) {
      gate.setSingleShot(true);
      // Awaiting a timer that is not active would return at once, so it is started with an hour. A
      // test lets the listing go by calling gate.start(0). A gate already running is left alone,
      // so another listing does not reset it.
      if (!gate.isActive()) gate.start(3'600'000);
      co_await gate;
    }
    // The table is read after the wait, so a held listing answers with the folders as they are
    // when it is released.
    QString real = path.value_or(QStringLiteral("/home/ann"));
    // The two aliases are resolved here, so currentPath reports the real path and the model can
    // learn it from the answer.
    if (real == u"::home") real = QStringLiteral("/home/ann");
    if (real == u"::root") real = QStringLiteral("/");
    RemoteListing listing;
    listing.ok = folders.contains(real);
    listing.error = listing.ok ? QString() : QStringLiteral("no such folder");
    // value() gives an empty list for an unknown folder, so a failed listing has no entries.
    listing.entries = folders.value(real);
    listing.currentPath = real;
    listing.machineName = QStringLiteral("studio");
    co_return listing;
  }
  // A creation fails with this text; one waits until `createGate` fires;
  // or the parent cannot be listed again once the folder is made.
  QString createFailure;
  // While true, a creation stays suspended, which lets a test look at the model in the middle of
  // one.
  bool holdCreate = false;
  QTimer createGate;
  bool parentGoneAfterCreate = false;

  QCoro::Task<Created> createFolder(std::optional<QString> parent, QString name) override {
    if (holdCreate) {
      createGate.setSingleShot(true);
      createGate.start(3'600'000);
      co_await createGate;
    }
    if (!createFailure.isEmpty()) co_return Created{std::nullopt, createFailure};
    if (parentGoneAfterCreate) {
      // The creation itself succeeds, but the parent leaves the table, so the model's next listing
      // of it fails with "no such folder".
      folders.remove(parent.value_or(QStringLiteral("/home/ann")));
      co_return Created{folder(parent.value_or(QStringLiteral("/home/ann")) + u'/' + name), QString()};
    }
    const QString path = parent.value_or(QStringLiteral("/home/ann")) + u'/' + name;
    // The parent's list gains the entry, so a reload shows the new folder. The line after makes
    // the folder itself listable, and empty.
    folders[parent.value_or(QStringLiteral("/home/ann"))].append(folder(path));
    folders[path] = {};
    co_return Created{folder(path), QString()};
  }
};

class MemoryPreferences final : public PreferenceStore {
 public:
  QMap<QString, PreferenceValue> values;
  // An empty reason means that the store can be used.
  QString unavailableReason() const override { return {}; }
  std::optional<PreferenceValue> value(const QString& key) const override {
    // The key is looked up first, because QMap's value() would return a default value for a
    // missing key and hide its absence.
    return values.contains(key) ? std::optional(values.value(key)) : std::nullopt;
  }
  bool contains(const QString& key) const override { return values.contains(key); }
  QStringList keys() const override { return values.keys(); }
  bool setValue(const QString& key, const PreferenceValue& value) override {
    values.insert(key, value);
    return true;
  }
  // QMap reports how many entries it removed, so the result is false when the key was not there.
  bool remove(const QString& key) override { return values.remove(key) > 0; }
};

// Writes each crumb as label=path. The default folder's crumb has no path until one is known, so
// it reads "ann=", and after going home "ann=/home/ann".
QStringList crumbs(const RemoteFilePickerModel& m) {
  QStringList out;
  for (const QVariant& c : m.breadcrumbsForView()) {
    const QVariantMap map = c.toMap();
    out.append(map.value(QStringLiteral("label")).toString() + u'=' + map.value(QStringLiteral("path")).toString());
  }
  return out;
}

QStringList paths(const QList<RemoteFileEntry>& entries) {
  QStringList out;
  for (const RemoteFileEntry& e : entries) out.append(e.path);
  return out;
}

class PickerModel : public ::testing::Test {
 protected:
  // Assigns the four lists instead of adding to them, so a test can call it again to restore
  // folders that it changed. Other entries in the table are left as they are.
  void SetUp() override {
    host.folders[QStringLiteral("/home/ann")] = {folder(QStringLiteral("/home/ann/src")),
                                                 file(QStringLiteral("/home/ann/b.txt")),
                                                 file(QStringLiteral("/home/ann/A.md"))};
    host.folders[QStringLiteral("/home/ann/src")] = {file(QStringLiteral("/home/ann/src/main.cpp"))};
    host.folders[QStringLiteral("/home")] = {folder(QStringLiteral("/home/ann"))};
    host.folders[QStringLiteral("/")] = {folder(QStringLiteral("/home"))};
  }
  // The load must have been started before this call, since a model that is not loading passes at
  // once. A failed assertion here leaves this helper but does not end the calling test.
  void settle(RemoteFilePickerModel& m) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m.loading(); }, 5000));
  }

  // Models take the host, the preferences and the clock by reference. As fixture members these
  // outlive the models, which are local to the test bodies.
  TableHost host;
  MemoryPreferences prefs;
  // Moves only the first load's time bound; the host answers at once.
  ManualClock clock;
};

TEST_F(PickerModel, TheDefaultFolderIsNamedByTheHostAndNothingIsRememberedUntilARealPathIsShown) {
  RemoteFilePickerModel m(host, RemotePickTarget::Both, true, QStringLiteral("k"),
                          Maybe<PreferenceStore>(static_cast<PreferenceStore&>(prefs)), clock);
  auto first = m.loadInitial();
  settle(m);
  // With nothing remembered, the first request names no folder and leaves the choice to the host.
  EXPECT_EQ(host.asked.value(0), std::nullopt);
  EXPECT_EQ(crumbs(m), QStringList{QStringLiteral("ann=")});
  EXPECT_FALSE(prefs.contains(QStringLiteral("k")));
  // Folders first, then files, names without regard to case.
  EXPECT_EQ(paths(m.entries()), (QStringList{QStringLiteral("/home/ann/src"), QStringLiteral("/home/ann/A.md"),
                                             QStringLiteral("/home/ann/b.txt")}));
  // The upload folder is known although the crumb has no path, because the listing reported its
  // real path.
  EXPECT_EQ(m.uploadFolder(), QStringLiteral("/home/ann"));

  m.goHome();
  settle(m);
  EXPECT_EQ(crumbs(m), QStringList{QStringLiteral("ann=/home/ann")});
  // The crumb now holds a real path, and with that the folder is remembered. std::get would throw
  // if something other than a string had been stored.
  EXPECT_EQ(std::get<QString>(prefs.values.value(QStringLiteral("k"))), QStringLiteral("/home/ann"));

  // A new opening starts where the last one was.
  RemoteFilePickerModel again(host, RemotePickTarget::Both, true, QStringLiteral("k"),
                              Maybe<PreferenceStore>(static_cast<PreferenceStore&>(prefs)), clock);
  auto second = again.loadInitial();
  settle(again);
  // The second model shares nothing with the first but the host and the store, so the path can
  // only have come from the preferences.
  EXPECT_EQ(host.asked.last(), std::optional<QString>(QStringLiteral("/home/ann")));
}

TEST_F(PickerModel, AMultipleSelectionSurvivesNavigationAndGoingHomeEmptiesIt) {
  RemoteFilePickerModel m(host, RemotePickTarget::Both, true, QStringLiteral("k"),
                          Maybe<PreferenceStore>(static_cast<PreferenceStore&>(prefs)), clock);
  auto first = m.loadInitial();
  settle(m);
  m.goHome();
  settle(m);
  // Picked in one folder and kept while another is shown. The next pick is made in /home/ann/src.
  m.toggleSelection(QStringLiteral("/home/ann/b.txt"));
  m.openFolder(QStringLiteral("/home/ann/src"));
  settle(m);
  m.toggleSelection(QStringLiteral("/home/ann/src/main.cpp"));
  EXPECT_EQ(crumbs(m), (QStringList{QStringLiteral("ann=/home/ann"), QStringLiteral("src=/home/ann/src")}));
  m.back();  // two crumbs: back one
  settle(m);
  m.back();  // one crumb with a parent: up
  settle(m);
  // Going back led from "ann, src" to "ann" and then to its parent /home, which replaced the
  // single crumb.
  EXPECT_EQ(crumbs(m), QStringList{QStringLiteral("home=/home")});
  // The selection keeps the order of picking, not that of the folder shown.
  EXPECT_EQ(paths(m.selection()),
            (QStringList{QStringLiteral("/home/ann/b.txt"), QStringLiteral("/home/ann/src/main.cpp")}));
  m.goRoot();
  settle(m);
  // Jumping to the root drops the picks made elsewhere, unlike going back, which kept them.
  EXPECT_EQ(m.selectionCount(), 0);
  EXPECT_EQ(crumbs(m), QStringList{QStringLiteral("root=/")});
  EXPECT_FALSE(m.canGoUp());
}

TEST_F(PickerModel, WhatMayBePickedFollowsTheTargetAndASingleModeReplaces) {
  RemoteFilePickerModel dirs(host, RemotePickTarget::Directories, false, QStringLiteral("k"),
                             Maybe<PreferenceStore>(static_cast<PreferenceStore&>(prefs)), clock);
  auto load = dirs.loadInitial();
  settle(dirs);
  // Only directories may be picked with this target, so toggling a file is ignored without an
  // error.
  dirs.toggleSelection(QStringLiteral("/home/ann/b.txt"));
  EXPECT_EQ(dirs.selectionCount(), 0);
  dirs.toggleSelection(QStringLiteral("/home/ann/src"));
  EXPECT_EQ(paths(dirs.selection()), QStringList{QStringLiteral("/home/ann/src")});
  // Toggling the same path a second time takes the pick back.
  dirs.toggleSelection(QStringLiteral("/home/ann/src"));
  EXPECT_EQ(dirs.selectionCount(), 0);
  // The default listing has no path yet: "use this folder" gives nothing.
  EXPECT_EQ(dirs.pickableCurrentDirectory(), std::nullopt);

  // The name is trimmed before use, so the folder becomes /home/ann/out. On success it is selected
  // as if the user had picked it.
  auto created = dirs.createFolderNow(QStringLiteral("  out  "));
  // A creation is followed by a new listing of the parent, so both flags have to be down before
  // the result is final.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dirs.creatingFolder() && !dirs.loading(); }, 5000));
  EXPECT_EQ(paths(dirs.selection()), QStringList{QStringLiteral("/home/ann/out")});
  // One at a time: a new pick replaces the made folder.
  dirs.toggleSelection(QStringLiteral("/home/ann/src"));
  EXPECT_EQ(paths(dirs.selection()), QStringList{QStringLiteral("/home/ann/src")});
  // Nothing is left of this name after trimming, so the call returns without asking the host and
  // the creating flag is down straight away.
  auto blank = dirs.createFolderNow(QStringLiteral("   "));
  EXPECT_FALSE(dirs.creatingFolder());
}

// Only the newest load writes: a slow reply for a folder the user has left
// changes nothing. A failed folder shows its error until a retry lists it;
// hidden files reload the folder shown in place; the time order keeps
// folders first and puts entries without a time last; going back to the
// default forgets the remembered folder.
TEST_F(PickerModel, OnlyTheNewestLoadWritesAndAFailedFolderIsRetriedInPlace) {
  const QDateTime day(QDate(2026, 12, 1), QTime(12, 0), QTimeZone::utc());
  // b.txt and B2.txt have the same time, to show how ties are broken, and c.txt has none, to show
  // where it lands.
  host.folders[QStringLiteral("/home/ann")] = {
      folder(QStringLiteral("/home/ann/src")), file(QStringLiteral("/home/ann/A.md"), day),
      file(QStringLiteral("/home/ann/b.txt"), day.addDays(1)), file(QStringLiteral("/home/ann/c.txt")),
      file(QStringLiteral("/home/ann/B2.txt"), day.addDays(1))};
  host.folders[QStringLiteral("/slow")] = {file(QStringLiteral("/slow/late.txt"))};
  host.heldFolder = QStringLiteral("/slow");
  RemoteFilePickerModel m(host, RemotePickTarget::Both, true, QStringLiteral("k"),
                          Maybe<PreferenceStore>(static_cast<PreferenceStore&>(prefs)), clock);
  auto first = m.loadInitial();
  settle(m);

  // The call suspends inside the host, so this load is still open when goHome() starts a newer
  // one.
  m.openPath(QStringLiteral("/slow"), QStringLiteral("slow"));
  EXPECT_TRUE(m.loading());
  m.goHome();
  settle(m);
  // Releases the older listing after the newer one has finished, which is the order in which a
  // stale answer could overwrite the list.
  host.gate.start(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !host.gate.isActive(); }, 5000));
  // The timer has fired by now. This turn of the loop lets whatever the held listing has set in
  // motion run before the list is examined.
  QCoreApplication::processEvents();
  EXPECT_EQ(crumbs(m), QStringList{QStringLiteral("ann=/home/ann")});
  EXPECT_FALSE(paths(m.entries()).contains(QStringLiteral("/slow/late.txt")));
  EXPECT_FALSE(m.loading());

  // Newest first among files with a time, equal times by name, no time last.
  m.toggleSort();
  // In the tie, "b.txt" comes before "B2.txt", because without regard to case '.' sorts before
  // '2'. Comparing case would put the capital B first.
  EXPECT_EQ(paths(m.entries()), (QStringList{QStringLiteral("/home/ann/src"), QStringLiteral("/home/ann/b.txt"),
                                             QStringLiteral("/home/ann/B2.txt"), QStringLiteral("/home/ann/A.md"),
                                             QStringLiteral("/home/ann/c.txt")}));
  m.toggleSort();
  EXPECT_EQ(paths(m.entries()).value(1), QStringLiteral("/home/ann/A.md"));

  // /gone is not in the table, so its listing fails. The crumb is set nevertheless, and this is
  // what lets retry() know which folder to ask for.
  m.openPath(QStringLiteral("/gone"), QStringLiteral("gone"));
  settle(m);
  EXPECT_EQ(m.error(), QStringLiteral("no such folder"));
  // The entries of the folder shown before must not stay under the failed folder's crumb.
  EXPECT_TRUE(m.entries().isEmpty());
  host.folders[QStringLiteral("/gone")] = {file(QStringLiteral("/gone/back.txt"))};
  m.retry();
  settle(m);
  EXPECT_TRUE(m.error().isEmpty());
  EXPECT_EQ(paths(m.entries()), QStringList{QStringLiteral("/gone/back.txt")});
  EXPECT_EQ(crumbs(m), QStringList{QStringLiteral("gone=/gone")});

  m.toggleHidden();
  settle(m);
  EXPECT_TRUE(m.showHidden());
  EXPECT_EQ(host.hiddenAsked.last(), true);
  // The reload asks for the same folder with the new flag, and no crumb is added.
  EXPECT_EQ(host.asked.last(), std::optional<QString>(QStringLiteral("/gone")));
  EXPECT_EQ(crumbs(m), QStringList{QStringLiteral("gone=/gone")});

  ASSERT_TRUE(prefs.contains(QStringLiteral("k")));
  m.resetToDefault();
  settle(m);
  EXPECT_FALSE(prefs.contains(QStringLiteral("k")));
  EXPECT_EQ(host.asked.last(), std::nullopt);
  EXPECT_EQ(crumbs(m), QStringList{QStringLiteral("ann=")});
}

// A remembered folder that hangs: after eight seconds the list says the
// load timed out; the listing is not cancelled, and its late answer fills
// the list while the error stays until the next load.
TEST_F(PickerModel, AHangingRememberedFolderTimesOutAndItsLateAnswerKeepsTheError) {
  host.folders[QStringLiteral("/slow")] = {file(QStringLiteral("/slow/late.txt"))};
  host.heldFolder = QStringLiteral("/slow");
  prefs.values.insert(QStringLiteral("k"), QStringLiteral("/slow"));
  RemoteFilePickerModel m(host, RemotePickTarget::Both, true, QStringLiteral("k"),
                          Maybe<PreferenceStore>(static_cast<PreferenceStore&>(prefs)), clock);
  auto first = m.loadInitial();
  // The crumb comes from the remembered path alone, since the host has not answered yet.
  EXPECT_EQ(crumbs(m), QStringList{QStringLiteral("slow=/slow")});
  // Stops one millisecond short of the bound, so the next step shows that the timeout falls
  // exactly on it.
  clock.advance(RemoteFilePickerModel::kInitialLoadTimeoutMs - 1);
  EXPECT_TRUE(m.loading());
  EXPECT_TRUE(m.error().isEmpty());
  clock.advance(1);
  EXPECT_FALSE(m.loading());
  EXPECT_EQ(m.error(), i18n("remote_picker_load_timeout"));
  // The timeout by itself sends no second request.
  EXPECT_EQ(host.asked.size(), 1);

  host.gate.start(0);
  // Waits for entries, because loading() has been false since the timeout and settle() would
  // return at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m.entries().isEmpty(); }, 5000));
  EXPECT_EQ(paths(m.entries()), QStringList{QStringLiteral("/slow/late.txt")});
  EXPECT_EQ(m.error(), i18n("remote_picker_load_timeout"));
  // Without this the retry would be held at the gate as well.
  host.heldFolder.clear();
  m.retry();
  settle(m);
  EXPECT_TRUE(m.error().isEmpty());
  EXPECT_EQ(paths(m.entries()), QStringList{QStringLiteral("/slow/late.txt")});

  // A folder that answers within the bound is not touched by it.
  RemoteFilePickerModel quick(host, RemotePickTarget::Both, true, QStringLiteral("k"),
                              Maybe<PreferenceStore>(static_cast<PreferenceStore&>(prefs)), clock);
  auto second = quick.loadInitial();
  settle(quick);
  // The whole bound passes after the load has ended. A timeout still armed would set the error
  // here.
  clock.advance(RemoteFilePickerModel::kInitialLoadTimeoutMs);
  EXPECT_TRUE(quick.error().isEmpty());
  EXPECT_EQ(paths(quick.entries()), QStringList{QStringLiteral("/slow/late.txt")});
}

// Creating a folder: the host's refusal, or a made folder whose parent can
// no longer be listed, is shown as the error and nothing is handed back; a
// second creation while one runs does nothing.
TEST_F(PickerModel, AFailedFolderCreationShowsItsErrorAndHandsNothingBack) {
  struct Case {
    const char* label;
    QString failure;
    bool parentGone;
    QString error;
    bool listKept;
  };
  const Case cases[] = {
      {"the host refuses", QStringLiteral("创建文件夹请求超时"), false, QStringLiteral("创建文件夹请求超时"), true},
      {"the parent is gone", QString(), true, QStringLiteral("no such folder"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The case with the missing parent removes /home/ann from the table, so the folders are
    // restored before each round.
    SetUp();
    host.createFailure = c.failure;
    host.parentGoneAfterCreate = c.parentGone;
    RemoteFilePickerModel m(host, RemotePickTarget::Both, true, QStringLiteral("k"),
                            Maybe<PreferenceStore>(static_cast<PreferenceStore&>(prefs)), clock);
    auto load = m.loadInitial();
    settle(m);
    const QStringList before = paths(m.entries());
    std::optional<std::optional<RemoteFileEntry>> made;
    auto run = [](RemoteFilePickerModel& model, std::optional<std::optional<RemoteFileEntry>>* out) -> QCoro::Task<> {
      *out = co_await model.createFolderNow(QStringLiteral("out"));
    };
    auto creating = run(m, &made);
    ASSERT_TRUE(QTest::qWaitFor([&] { return made.has_value(); }, 5000));
    // The outer optional shows that the call has answered, the inner one that no folder was handed
    // back.
    EXPECT_EQ(*made, std::nullopt);
    EXPECT_FALSE(m.creatingFolder());
    EXPECT_EQ(m.error(), c.error);
    EXPECT_EQ(m.selectionCount(), 0);
    // A refused creation leads to no new listing, so the old list stays. With the parent gone the
    // new listing fails and empties it.
    EXPECT_EQ(paths(m.entries()), c.listKept ? before : QStringList());
  }

  SetUp();
  host.createFailure.clear();
  host.parentGoneAfterCreate = false;
  host.holdCreate = true;
  RemoteFilePickerModel m(host, RemotePickTarget::Both, true, QStringLiteral("k"),
                          Maybe<PreferenceStore>(static_cast<PreferenceStore&>(prefs)), clock);
  auto load = m.loadInitial();
  settle(m);
  // Suspends in the host at createGate, with the creating flag already up when the call returns.
  auto first = m.createFolderNow(QStringLiteral("one"));
  EXPECT_TRUE(m.creatingFolder());
  std::optional<std::optional<RemoteFileEntry>> second;
  auto run = [](RemoteFilePickerModel& model, std::optional<std::optional<RemoteFileEntry>>* out) -> QCoro::Task<> {
    *out = co_await model.createFolderNow(QStringLiteral("two"));
  };
  auto refused = run(m, &second);
  // Checked without turning the event loop: the second call has to be turned down at once and not
  // queued behind the first.
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, std::nullopt);
  host.createGate.start(0);
  // Waits for the listing after the creation as well, since the selection is examined below.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m.creatingFolder() && !m.loading(); }, 5000));
  EXPECT_TRUE(host.folders.contains(QStringLiteral("/home/ann/one")));
  EXPECT_FALSE(host.folders.contains(QStringLiteral("/home/ann/two")));
  EXPECT_EQ(paths(m.selection()), QStringList{QStringLiteral("/home/ann/one")});
}

// The icon of a file row: the host's type first, else the name's extension.
// The row's second line: a file's size and time, a folder's time alone.
TEST(PickerRules, FileKindsAndRowSubtitles) {
  const auto typed = [](const char* name, const char* mime) {
    RemoteFileEntry e = file(QStringLiteral("/h/") + QString::fromUtf8(name));
    // A null type leaves mimeType as it was, so the extension has to decide.
    if (mime) e.mimeType = QString::fromUtf8(mime);
    return e;
  };
  // The type is compared without regard to case and beats the extension, so "a.txt" sent as
  // IMAGE/png is an image. A type that settles nothing falls back to the name: "a.svg" with
  // text/xml is still an image. "a." has an empty extension and is a plain file.
  const struct {
    RemoteFileEntry entry;
    const char* kind;
  } kinds[] = {
      {typed("a.txt", "IMAGE/png"), "image"},     {typed("a", "video/mp4"), "video"},
      {typed("a.md", "audio/ogg"), "audio"},      {typed("a", "application/pdf"), "pdf"},
      {typed("a", "application/zip"), "archive"}, {typed("a", "application/x-compressed"), "archive"},
      {typed("R.PDF", nullptr), "pdf"},           {typed("a.jpeg", nullptr), "image"},
      {typed("a.svg", "text/xml"), "image"},      {typed("a.mkv", nullptr), "video"},
      {typed("a.flac", nullptr), "audio"},        {typed("a.tar.gz", nullptr), "archive"},
      {typed("a.7z", nullptr), "archive"},        {typed("a.docx", nullptr), "word"},
      {typed("a.xls", nullptr), "sheet"},         {typed("a.pptx", nullptr), "slides"},
      {typed("a.yml", nullptr), "data"},          {typed("a.txt", nullptr), "text"},
      {typed("Makefile", nullptr), "file"},       {typed("a.", nullptr), "file"},
      {typed("a.cpp", "text/x-c"), "file"},
  };
  for (const auto& k : kinds)
    EXPECT_EQ(RemoteFilePickerModel::fileKindOf(k.entry), QString::fromUtf8(k.kind)) << k.entry.name.toStdString();

  const QTimeZone utc = QTimeZone::utc();
  const QDateTime now(QDate(2026, 12, 16), QTime(15, 0), utc);
  const QDateTime today(QDate(2026, 12, 16), QTime(9, 5), utc);
  const auto entry = [](bool dir, std::optional<qint64> size, std::optional<QDateTime> at) {
    RemoteFileEntry e = file(QStringLiteral("/h/x"), at);
    e.isDirectory = dir;
    e.size = size;
    return e;
  };
  // 1536 / 1024 gives 1.5 KB. A size of zero is shown, while an unknown size is left out. A
  // folder's 4096 does not appear, and an invalid time counts as no time.
  const struct {
    RemoteFileEntry entry;
    const char* subtitle;
  } subtitles[] = {
      {entry(false, 1536, today), "1.5 KB · 09:05"}, {entry(false, 0, std::nullopt), "0 B"},
      {entry(false, std::nullopt, today), "09:05"},  {entry(true, 4096, today), "09:05"},
      {entry(true, 4096, std::nullopt), ""},         {entry(false, std::nullopt, QDateTime()), ""},
  };
  for (const auto& c : subtitles)
    EXPECT_EQ(RemoteFilePickerModel::entrySubtitle(c.entry, now), QString::fromUtf8(c.subtitle)) << c.subtitle;
}

TEST(PickerRules, PathsSizesAndPreviewableTexts) {
  using M = RemoteFilePickerModel;
  // A drive letter is the top of its tree, so "C:/Users" leads up to "C:", and from there, with or
  // without a backslash, there is no parent.
  EXPECT_EQ(M::parentPathOf(QStringLiteral("C:/Users")), std::optional<QString>(QStringLiteral("C:")));
  EXPECT_EQ(M::parentPathOf(QStringLiteral("C:")), std::nullopt);
  EXPECT_EQ(M::parentPathOf(QStringLiteral("C:\\")), std::nullopt);
  EXPECT_EQ(M::parentPathOf(QStringLiteral("/a")), std::optional<QString>(QStringLiteral("/")));
  // An alias is not a path on the host, so it has no parent to go up to.
  EXPECT_EQ(M::parentPathOf(QStringLiteral("::home")), std::nullopt);
  // The root has no last component. folder() above falls back to the path itself in that case.
  EXPECT_EQ(M::baseNameOf(QStringLiteral("/")), std::nullopt);
  // A trailing slash is not taken for an empty last component.
  EXPECT_EQ(M::baseNameOf(QStringLiteral("/srv/x/")), std::optional<QString>(QStringLiteral("x")));
  // The unit changes at powers of 1024: 1023 is still bytes, 1048576 is 1024 squared and
  // 1073741824 is 1024 cubed.
  EXPECT_EQ(M::formatFileSize(1023), QStringLiteral("1023 B"));
  EXPECT_EQ(M::formatFileSize(1536), QStringLiteral("1.5 KB"));
  EXPECT_EQ(M::formatFileSize(1048576), QStringLiteral("1.0 MB"));
  EXPECT_EQ(M::formatFileSize(1073741824), QStringLiteral("1.0 GB"));
  EXPECT_TRUE(M::isTextPreviewable(QStringLiteral("notes.MD"), QString()));
  // Here the name has no extension, so the type decides, after trimming and without regard to
  // case.
  EXPECT_TRUE(M::isTextPreviewable(QStringLiteral("Makefile"), QStringLiteral(" Text/Plain ")));
  EXPECT_FALSE(M::isTextPreviewable(QStringLiteral("a.png"), QStringLiteral("image/png")));
}

// A row's time reads as the chat's: the time today, "yesterday" or the
// weekday within the week, the date otherwise, in the language shown.
TEST(PickerRules, RowTimesNameYesterdayAndTheWeekdayInEnglishAndChinese) {
  Translations texts;
  // Registers a local object for the whole application, so it must be unregistered before this
  // test returns. The checks below are EXPECTs, which do not leave the function early.
  Translations::setApp(&texts);
  texts.setTables(loadTranslations());
  const QTimeZone utc = QTimeZone::utc();
  // Wednesday 2026-12-16 15:00 UTC.
  const QDateTime now(QDate(2026, 12, 16), QTime(15, 0), utc);
  const auto at = [&](QDate d, QTime t) { return file(QStringLiteral("/a"), QDateTime(d, t, utc)); };
  // Days are counted by the calendar, not in hours. 12-09 16:00 is only 6 days and 23 hours before
  // now, yet seven dates back, so it shows the date. The year appears only when it differs from
  // the current one.
  const struct {
    RemoteFileEntry entry;
    const char* english;
    const char* chinese;
  } cases[] = {
      {at(QDate(2026, 12, 16), QTime(9, 5)), "09:05", "09:05"},
      {at(QDate(2026, 12, 15), QTime(23, 59)), "Yesterday 23:59", "昨天 23:59"},
      {at(QDate(2026, 12, 12), QTime(8, 0)), "Saturday 08:00", "星期六 08:00"},
      {at(QDate(2026, 12, 9), QTime(16, 0)), "12-09 16:00", "12-09 16:00"},  // a week ago
      {at(QDate(2025, 12, 31), QTime(7, 30)), "2025-12-31 07:30", "2025-12-31 07:30"},
      {file(QStringLiteral("/b")), "", ""},
  };
  for (const char* locale : {"en_US", "zh_CN"}) {
    texts.setLocale(parseSupportedLocale(QString::fromLatin1(locale)));
    for (const auto& c : cases)
      EXPECT_EQ(RemoteFilePickerModel::entryTimeLabel(c.entry, now),
                QString::fromUtf8(QByteArray(locale) == "en_US" ? c.english : c.chinese))
          << locale << " " << c.english;
  }
  // texts is destroyed when the function ends, and the global pointer must not outlive it.
  Translations::setApp(nullptr);
}

}  // namespace
}  // namespace nolu
