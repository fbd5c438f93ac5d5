// The picker's model over a scripted host: crumbs, selection, order, the
// remembered folder and folder creation.
#include "QtPrinters.h"
#include "core/i18n/AppTranslations.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "core/platform/PreferenceStore.h"
#include "remote_files/picker/RemoteFilePickerModel.h"
#include "remote_files/picker/RemoteFolderSource.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QMap>
#include <QTest>
#include <QTimeZone>

namespace nolu {
namespace {

RemoteFileEntry folder(const QString& path) {
  RemoteFileEntry e;
  e.path = path;
  e.name = RemoteFilePickerModel::baseNameOf(path).value_or(path);
  e.isDirectory = true;
  return e;
}

RemoteFileEntry file(const QString& path, std::optional<QDateTime> at = std::nullopt) {
  RemoteFileEntry e = folder(path);
  e.isDirectory = false;
  e.modifiedAt = at;
  return e;
}

// A host whose folders are a table; the default folder is /home/ann.
class TableHost final : public RemoteFolderSource {
 public:
  QMap<QString, QList<RemoteFileEntry>> folders;
  QList<std::optional<QString>> asked;

  QCoro::Task<RemoteListing> list(std::optional<QString> path, bool) override {
    asked.append(path);
    QString real = path.value_or(QStringLiteral("/home/ann"));
    if (real == u"::home") real = QStringLiteral("/home/ann");
    if (real == u"::root") real = QStringLiteral("/");
    RemoteListing listing;
    listing.ok = folders.contains(real);
    listing.error = listing.ok ? QString() : QStringLiteral("no such folder");
    listing.entries = folders.value(real);
    listing.currentPath = real;
    listing.machineName = QStringLiteral("studio");
    co_return listing;
  }
  QCoro::Task<Created> createFolder(std::optional<QString> parent, QString name) override {
    const QString path = parent.value_or(QStringLiteral("/home/ann")) + u'/' + name;
    folders[parent.value_or(QStringLiteral("/home/ann"))].append(folder(path));
    folders[path] = {};
    co_return Created{folder(path), QString()};
  }
};

class MemoryPreferences final : public PreferenceStore {
 public:
  QMap<QString, PreferenceValue> values;
  QString unavailableReason() const override { return {}; }
  std::optional<PreferenceValue> value(const QString& key) const override {
    return values.contains(key) ? std::optional(values.value(key)) : std::nullopt;
  }
  bool contains(const QString& key) const override { return values.contains(key); }
  QStringList keys() const override { return values.keys(); }
  bool setValue(const QString& key, const PreferenceValue& value) override {
    values.insert(key, value);
    return true;
  }
  bool remove(const QString& key) override { return values.remove(key) > 0; }
};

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
  void SetUp() override {
    host.folders[QStringLiteral("/home/ann")] = {folder(QStringLiteral("/home/ann/src")),
                                                 file(QStringLiteral("/home/ann/b.txt")),
                                                 file(QStringLiteral("/home/ann/A.md"))};
    host.folders[QStringLiteral("/home/ann/src")] = {file(QStringLiteral("/home/ann/src/main.cpp"))};
    host.folders[QStringLiteral("/home")] = {folder(QStringLiteral("/home/ann"))};
    host.folders[QStringLiteral("/")] = {folder(QStringLiteral("/home"))};
  }
  void settle(RemoteFilePickerModel& m) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m.loading(); }, 5000));
  }

  TableHost host;
  MemoryPreferences prefs;
};

TEST_F(PickerModel, TheDefaultFolderIsNamedByTheHostAndNothingIsRememberedUntilARealPathIsShown) {
  RemoteFilePickerModel m(host, RemotePickTarget::Both, true, QStringLiteral("k"),
                          Maybe<PreferenceStore>(static_cast<PreferenceStore&>(prefs)));
  auto first = m.loadInitial();
  settle(m);
  EXPECT_EQ(host.asked.value(0), std::nullopt);
  EXPECT_EQ(crumbs(m), QStringList{QStringLiteral("ann=")});
  EXPECT_FALSE(prefs.contains(QStringLiteral("k")));
  // Folders first, then files, names without regard to case.
  EXPECT_EQ(paths(m.entries()), (QStringList{QStringLiteral("/home/ann/src"), QStringLiteral("/home/ann/A.md"),
                                             QStringLiteral("/home/ann/b.txt")}));
  EXPECT_EQ(m.uploadFolder(), QStringLiteral("/home/ann"));

  m.goHome();
  settle(m);
  EXPECT_EQ(crumbs(m), QStringList{QStringLiteral("ann=/home/ann")});
  EXPECT_EQ(std::get<QString>(prefs.values.value(QStringLiteral("k"))), QStringLiteral("/home/ann"));

  // A new opening starts where the last one was.
  RemoteFilePickerModel again(host, RemotePickTarget::Both, true, QStringLiteral("k"),
                              Maybe<PreferenceStore>(static_cast<PreferenceStore&>(prefs)));
  auto second = again.loadInitial();
  settle(again);
  EXPECT_EQ(host.asked.last(), std::optional<QString>(QStringLiteral("/home/ann")));
}

TEST_F(PickerModel, AMultipleSelectionSurvivesNavigationAndGoingHomeEmptiesIt) {
  RemoteFilePickerModel m(host, RemotePickTarget::Both, true, QStringLiteral("k"),
                          Maybe<PreferenceStore>(static_cast<PreferenceStore&>(prefs)));
  auto first = m.loadInitial();
  settle(m);
  m.goHome();
  settle(m);
  m.toggleSelection(QStringLiteral("/home/ann/b.txt"));
  m.openFolder(QStringLiteral("/home/ann/src"));
  settle(m);
  m.toggleSelection(QStringLiteral("/home/ann/src/main.cpp"));
  EXPECT_EQ(crumbs(m), (QStringList{QStringLiteral("ann=/home/ann"), QStringLiteral("src=/home/ann/src")}));
  m.back();  // two crumbs: back one
  settle(m);
  m.back();  // one crumb with a parent: up
  settle(m);
  EXPECT_EQ(crumbs(m), QStringList{QStringLiteral("home=/home")});
  EXPECT_EQ(paths(m.selection()),
            (QStringList{QStringLiteral("/home/ann/b.txt"), QStringLiteral("/home/ann/src/main.cpp")}));
  m.goRoot();
  settle(m);
  EXPECT_EQ(m.selectionCount(), 0);
  EXPECT_EQ(crumbs(m), QStringList{QStringLiteral("root=/")});
  EXPECT_FALSE(m.canGoUp());
}

TEST_F(PickerModel, WhatMayBePickedFollowsTheTargetAndASingleModeReplaces) {
  RemoteFilePickerModel dirs(host, RemotePickTarget::Directories, false, QStringLiteral("k"),
                             Maybe<PreferenceStore>(static_cast<PreferenceStore&>(prefs)));
  auto load = dirs.loadInitial();
  settle(dirs);
  dirs.toggleSelection(QStringLiteral("/home/ann/b.txt"));
  EXPECT_EQ(dirs.selectionCount(), 0);
  dirs.toggleSelection(QStringLiteral("/home/ann/src"));
  EXPECT_EQ(paths(dirs.selection()), QStringList{QStringLiteral("/home/ann/src")});
  dirs.toggleSelection(QStringLiteral("/home/ann/src"));
  EXPECT_EQ(dirs.selectionCount(), 0);
  // The default listing has no path yet: "use this folder" gives nothing.
  EXPECT_EQ(dirs.pickableCurrentDirectory(), std::nullopt);

  auto created = dirs.createFolderNow(QStringLiteral("  out  "));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dirs.creatingFolder() && !dirs.loading(); }, 5000));
  EXPECT_EQ(paths(dirs.selection()), QStringList{QStringLiteral("/home/ann/out")});
  auto blank = dirs.createFolderNow(QStringLiteral("   "));
  EXPECT_FALSE(dirs.creatingFolder());
}

TEST(PickerRules, PathsSizesAndPreviewableTexts) {
  using M = RemoteFilePickerModel;
  EXPECT_EQ(M::parentPathOf(QStringLiteral("C:/Users")), std::optional<QString>(QStringLiteral("C:")));
  EXPECT_EQ(M::parentPathOf(QStringLiteral("C:")), std::nullopt);
  EXPECT_EQ(M::parentPathOf(QStringLiteral("C:\\")), std::nullopt);
  EXPECT_EQ(M::parentPathOf(QStringLiteral("/a")), std::optional<QString>(QStringLiteral("/")));
  EXPECT_EQ(M::parentPathOf(QStringLiteral("::home")), std::nullopt);
  EXPECT_EQ(M::baseNameOf(QStringLiteral("/")), std::nullopt);
  EXPECT_EQ(M::baseNameOf(QStringLiteral("/srv/x/")), std::optional<QString>(QStringLiteral("x")));
  EXPECT_EQ(M::formatFileSize(1023), QStringLiteral("1023 B"));
  EXPECT_EQ(M::formatFileSize(1536), QStringLiteral("1.5 KB"));
  EXPECT_EQ(M::formatFileSize(1048576), QStringLiteral("1.0 MB"));
  EXPECT_EQ(M::formatFileSize(1073741824), QStringLiteral("1.0 GB"));
  EXPECT_TRUE(M::isTextPreviewable(QStringLiteral("notes.MD"), QString()));
  EXPECT_TRUE(M::isTextPreviewable(QStringLiteral("Makefile"), QStringLiteral(" Text/Plain ")));
  EXPECT_FALSE(M::isTextPreviewable(QStringLiteral("a.png"), QStringLiteral("image/png")));
}

// A row's time reads as the chat's: the time today, "yesterday" or the
// weekday within the week, the date otherwise, in the language shown.
TEST(PickerRules, RowTimesNameYesterdayAndTheWeekdayInEnglishAndChinese) {
  Translations texts;
  Translations::setApp(&texts);
  texts.setTables(loadTranslations());
  const QTimeZone utc = QTimeZone::utc();
  // Wednesday 2026-12-16 15:00 UTC.
  const QDateTime now(QDate(2026, 12, 16), QTime(15, 0), utc);
  const auto at = [&](QDate d, QTime t) { return file(QStringLiteral("/a"), QDateTime(d, t, utc)); };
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
  Translations::setApp(nullptr);
}

}  // namespace
}  // namespace nolu
