// The program hands its file dialogs the words of its language: a picture
// pick's filter and the dialogs' buttons follow the language the user chose,
// also when it changes after the dialogs were made.
#include "core/i18n/Translations.h"
#include "core/platform/Platform.h"
#include "core/platform/PreferenceStore.h"
#include "shell/desktop/linux/DesktopPlatform.h"
#include "support/SceneTexts.h"
#include "support/platform/FakeDesktopServices.h"
#include "support/platform/FakePreferenceStore.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace nolu {
namespace {

// The language changes after the texts were handed over, and the dialogs are asked afresh on each
// turn, so words fixed at hand-over would fail from the second locale on.
TEST(FileDialogTextsTest, APicturePickAndTheButtonsSpeakTheProgramsLanguage) {
  Platform platform;
  auto owned = std::make_unique<test::FakeFileDialogs>();
  // The platform takes ownership below; this pointer stays usable because the platform lives to
  // the end of the test.
  test::FakeFileDialogs* dialogs = owned.get();
  platform.install<FileDialogs>(std::move(owned));
  giveFileDialogsTheirTexts(platform);
  // These words are spelled out, so a wrong translation fails here; save and fileName are only
  // compared with what i18n gives for the same locale.
  const struct {
    const char* locale;
    const char* images;
    const char* open;
    const char* cancel;
    const char* filter;
  } cases[] = {{"en_US", "Images", "Open", "Cancel", "Filter"},
               {"zh_CN", "图片", "打开", "取消", "筛选"},
               {"ar", "الصور", "فتح", "إلغاء", "عامل التصفية"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const test::ScopedAppTexts texts(QString::fromLatin1(c.locale));
    const FileDialogTexts words = dialogs->texts();
    EXPECT_EQ(words.open, QString::fromUtf8(c.open));
    EXPECT_EQ(words.cancel, QString::fromUtf8(c.cancel));
    EXPECT_EQ(words.save, i18n("common_save"));
    EXPECT_EQ(words.filter, QString::fromUtf8(c.filter));
    EXPECT_EQ(words.fileName, i18n("file_dialog_file_name"));
    // The outer optional says that the pick has finished, the inner one is its result, so a pick
    // that ends with no picture still ends the wait.
    std::optional<std::optional<QString>> picked;
    // The coroutine reads its captures through the lambda object, so the lambda is named and
    // outlives the task instead of being called as a temporary.
    auto run = [&]() -> QCoro::Task<> { picked = co_await dialogs->pickImage(ImagePickSource::Gallery); };
    auto task = run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return picked.has_value(); }, 2000));
    ASSERT_FALSE(dialogs->requests.isEmpty());
    // Only the word in front is translated, the patterns stay: "Images (*.png ...)" becomes "图片
    // (*.png ...)".
    EXPECT_EQ(dialogs->requests.last().nameFilters,
              QStringList{QString::fromUtf8(c.images) + QStringLiteral(" (*.png *.jpg *.jpeg *.gif *.webp *.bmp)")});
  }
}

// A picture pick starts in a folder of the user's (never the process's
// working folder), and the next one where the last pick was.
TEST(FileDialogTextsTest, APicturePickStartsInTheUsersFoldersThenWhereTheLastPickWas) {
  Platform platform;
  auto owned = std::make_unique<test::FakeFileDialogs>();
  test::FakeFileDialogs* dialogs = owned.get();
  platform.install<FileDialogs>(std::move(owned));
  platform.install<PreferenceStore>(std::make_unique<test::FakePreferenceStore>());
  giveFileDialogsTheirTexts(platform);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto pick = [&] {
    std::optional<std::optional<QString>> picked;
    auto run = [&]() -> QCoro::Task<> { picked = co_await dialogs->pickImage(ImagePickSource::Gallery); };
    auto task = run();
    EXPECT_TRUE(QTest::qWaitFor([&] { return picked.has_value(); }, 2000));
  };
  // The file is never created, so the folder expected later has to come from the answered path
  // alone.
  dialogs->answers.append(QStringList{dir.filePath(QStringLiteral("face.png"))});
  pick();
  ASSERT_EQ(dialogs->requests.size(), 1);
  const QString first = dialogs->requests.last().folder;
  EXPECT_FALSE(first.isEmpty());
  EXPECT_TRUE(QFileInfo(first).isDir()) << first.toStdString();
  // QDir compares folders and not spellings, so a relative "." would be caught as well.
  EXPECT_NE(QDir(first), QDir::current());
  pick();
  ASSERT_EQ(dialogs->requests.size(), 2);
  EXPECT_EQ(QDir(dialogs->requests.last().folder), QDir(dir.path()));
}

}  // namespace
}  // namespace nolu
