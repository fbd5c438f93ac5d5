// The picker's dialog in an offscreen window over a scripted host: rows,
// crumbs, picking by mouse and by keyboard, the banners of a download, in
// English and Chinese at a narrow and a wide window.
#include "QtPrinters.h"
#include "QuickItems.h"
#include "QuickScene.h"
#include "SceneTexts.h"
#include "SilentTransferPrompts.h"
#include "core/Clock.h"
#include "core/http/HttpClient.h"
#include "core/http/TailnetCertificates.h"
#include "core/i18n/Translations.h"
#include "core/theme/AppTheme.h"
#include "remote_files/picker/RemoteFilePicker.h"
#include "remote_files/picker/RemoteFilePickerModel.h"
#include "remote_files/picker/RemoteFolderSource.h"
#include "remote_files/server/FileServerClient.h"
#include "remote_files/transfer/RemoteTransfers.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace nolu {
namespace {

constexpr int kSceneWaitMs = 10'000;

class ScriptedHost final : public RemoteFolderSource {
 public:
  QCoro::Task<RemoteListing> list(std::optional<QString> path, bool) override {
    RemoteListing l;
    l.ok = true;
    const QString at = path.value_or(QStringLiteral("/srv/project"));
    l.currentPath = at;
    l.machineName = QStringLiteral("studio");
    auto add = [&](const QString& name, bool dir, qint64 size) {
      RemoteFileEntry e;
      e.path = at + u'/' + name;
      e.name = name;
      e.isDirectory = dir;
      if (!dir) e.size = size;
      e.modifiedAt = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
      l.entries.append(e);
    };
    if (at == u"/srv/project") {
      add(QStringLiteral("docs"), true, 0);
      add(QStringLiteral("src"), true, 0);
      add(QStringLiteral("README.md"), false, 1536);
      add(QStringLiteral("a rather long file name that has to wrap or elide at a narrow width.log"), false,
          3 * 1024 * 1024);
      add(QStringLiteral("photo.png"), false, 204800);
    } else {
      add(QStringLiteral("main.cpp"), false, 900);
    }
    co_return l;
  }
  QCoro::Task<Created> createFolder(std::optional<QString>, QString) override { co_return Created{}; }
};

class PickerScene : public ::testing::Test {
 protected:
  // The scene's texts die with the fixture: the process-wide lookup must not
  // keep pointing at them for the tests that follow.
  void TearDown() override {
    window_.reset();
    root_.reset();
    engine_.reset();
    Translations::setApp(nullptr);
  }
  void show(QSize size, const QString& locale, bool withFileServer) {
    test::useSceneStyleAndTexts(texts_, locale);
    model_ = std::make_unique<RemoteFilePickerModel>(host_, RemotePickTarget::Both, true, QStringLiteral("k"),
                                                     Maybe<PreferenceStore>(std::nullopt));
    model_->setPreviewAllowed(withFileServer);
    transfers_ = std::make_unique<RemoteTransfers>(server_, prompts_);
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(engine_.get());
    component.setData(R"(import QtQuick
import Nolu.RemoteFiles
Item {
    property alias dialog: picker
    RemoteFilePickerDialog { id: picker }
})",
                      QUrl(QStringLiteral("qrc:/scene/PickerHost.qml")));
    root_.reset(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_NE(root_, nullptr) << component.errorString().toStdString();
    window_ = std::make_unique<QQuickWindow>();
    window_->resize(size);
    window_->setColor(Qt::white);
    root_->setParentItem(window_->contentItem());
    root_->setSize(QSizeF(size));
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    dialog_ = root_->property("dialog").value<QObject*>();
    ASSERT_NE(dialog_, nullptr);
    dialog_->setProperty("model", QVariant::fromValue(model_.get()));
    dialog_->setProperty("transfers", QVariant::fromValue(transfers_.get()));
    dialog_->setProperty("baseUrl", withFileServer ? QStringLiteral("https://100.64.0.5:8443") : QString());
    QMetaObject::invokeMethod(dialog_, "open");
    load_ = model_->loadInitial();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return dialog_->property("opened").toBool() && !model_->loading() && row(QStringLiteral("README.md")); },
        kSceneWaitMs));
  }
  QQuickItem* find(const QString& name) const { return test::findItem(window_->contentItem(), name); }
  QQuickItem* row(const QString& name) const { return find(QStringLiteral("remote_file_picker_row_") + name); }
  void click(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    const QPointF c = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window_.get(), Qt::LeftButton, Qt::NoModifier, c.toPoint());
  }

  Translations texts_;
  ScriptedHost host_;
  test::SilentTransferPrompts prompts_;
  FileServerClient server_{std::make_shared<TailnetCertificateRule>(QList<QSslCertificate>{}), Clock::app()};
  std::unique_ptr<RemoteFilePickerModel> model_;
  std::unique_ptr<RemoteTransfers> transfers_;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickItem> root_;
  std::unique_ptr<QQuickWindow> window_;
  QObject* dialog_ = nullptr;
  QCoro::Task<> load_;
};

TEST_F(PickerScene, FilesArePickedByMouseAndFoldersOpenedByKeyboardWithTheCrumbsFollowing) {
  show(QSize(700, 760), QStringLiteral("en_US"), true);
  ASSERT_FALSE(HasFatalFailure());
  test::saveSceneShot(window_.get(), QStringLiteral("remote-picker-700-en"), 2);
  QQuickItem* confirm = find(QStringLiteral("remote_file_picker_confirm"));
  ASSERT_NE(confirm, nullptr);
  EXPECT_FALSE(confirm->isEnabled());
  click(find(QStringLiteral("remote_file_picker_check_README.md")));
  EXPECT_EQ(model_->selectionCount(), 1);
  EXPECT_TRUE(confirm->isEnabled());
  EXPECT_TRUE(find(QStringLiteral("remote-text-preview:/srv/project/README.md"))->isVisible());
  EXPECT_FALSE(find(QStringLiteral("remote-text-preview:/srv/project/photo.png"))->isVisible());

  // Into "src" from the keyboard: the list takes focus, Return opens.
  QQuickItem* list = find(QStringLiteral("remote_file_picker_list"));
  ASSERT_NE(list, nullptr);
  list->forceActiveFocus();
  QTest::keyClick(window_.get(), Qt::Key_Down);  // docs -> src
  QTest::keyClick(window_.get(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return row(QStringLiteral("main.cpp")) != nullptr; }, kSceneWaitMs));
  EXPECT_EQ(model_->breadcrumbsForView().size(), 2);
  // The first crumb goes back; the selection made there is still there.
  click(find(QStringLiteral("remote_file_picker_crumb_0")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return row(QStringLiteral("README.md")) != nullptr; }, kSceneWaitMs));
  EXPECT_EQ(model_->selectionCount(), 1);
}

TEST_F(PickerScene, WithoutAFileServerThereIsNoDownloadUploadOrPreviewAndChineseReadsWell) {
  show(QSize(1920, 1080), QStringLiteral("zh_CN"), false);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FALSE(find(QStringLiteral("remote_file_picker_download"))->isVisible());
  EXPECT_FALSE(find(QStringLiteral("remote_file_picker_upload"))->isVisible());
  EXPECT_FALSE(find(QStringLiteral("remote-text-preview:/srv/project/README.md"))->isVisible());
  test::saveSceneShot(window_.get(), QStringLiteral("remote-picker-1920-zh"), 2);
}

// The whole opening in the dark theme and in Chinese at a narrow window: the
// star marks on the rows, and the favourites view (with no favourites: the
// back end cannot be reached) by keyboard and mouse.
TEST_F(PickerScene, TheFavouritesViewReplacesTheFileListAndReadsWellInTheDark) {
  AppThemeState::instance().setBrightness(ThemeBrightness::Dark);
  HttpClientOptions options;
  options.baseUrl = QStringLiteral("http://127.0.0.1:1");
  HttpClient unreachable(options, nullptr, &Clock::app());
  RemoteFilePicker picker(
      RemoteFilePickerDeps{.source = std::make_unique<ScriptedHost>(),
                           .favorites = FavoritePathService(unreachable),
                           .server = server_,
                           .prompts = prompts_,
                           .preferences = std::nullopt},
      RemoteFilePickerOptions{RemotePickTarget::Directories, false, QStringLiteral("k"), QString()});
  show(QSize(700, 760), QStringLiteral("zh_CN"), false);
  ASSERT_FALSE(HasFatalFailure());
  // The dialog now shows the whole opening instead of the scene's own model.
  dialog_->setProperty("picker", QVariant::fromValue(&picker));
  dialog_->setProperty("model", QVariant::fromValue(picker.model()));
  dialog_->setProperty("transfers", QVariant::fromValue(picker.transfers()));
  picker.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !picker.model()->loading() && !picker.favoritesLoading(); }, kSceneWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("remote_file_picker_favorite_docs")) != nullptr; },
                              kSceneWaitMs));
  EXPECT_TRUE(find(QStringLiteral("remote_file_picker_radio_docs"))->isVisible()) << "one folder: radio marks";
  EXPECT_FALSE(row(QStringLiteral("README.md"))->isEnabled()) << "files cannot be the folder";
  // Tab from the list reaches the current row's star, ringed and named;
  // the next Tab leaves the list (not every row's star is a stop).
  QQuickItem* list = find(QStringLiteral("remote_file_picker_list"));
  list->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window_.get(), Qt::Key_Tab);
  QQuickItem* star = window_->activeFocusItem();
  ASSERT_NE(star, nullptr);
  EXPECT_EQ(star->objectName(), QStringLiteral("remote_file_picker_favorite_button_docs"));
  EXPECT_TRUE(star->property("visualFocus").toBool());
  EXPECT_TRUE(QTest::qWaitFor([&] { return star->property("focusRing").value<QQuickItem*>()->isVisible(); }));
  QAccessibleInterface* named = QAccessible::queryAccessibleInterface(star);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->text(QAccessible::Name), i18n("remote_file_picker_favorite_add"));
  test::saveSceneShot(window_.get(), QStringLiteral("remote-picker-700-zh-dark"), 2);
  QTest::keyClick(window_.get(), Qt::Key_Tab);
  ASSERT_NE(window_->activeFocusItem(), nullptr);
  EXPECT_FALSE(window_->activeFocusItem()->objectName().startsWith(u"remote_file_picker_favorite_button_"));
  click(find(QStringLiteral("remote_file_picker_favorites_toggle")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return picker.showingFavorites(); }, kSceneWaitMs));
  QQuickItem* empty = find(QStringLiteral("remote_file_picker_favorites_empty"));
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return empty->isVisible(); }, kSceneWaitMs));
  EXPECT_FALSE(find(QStringLiteral("remote_file_picker_list"))->isVisible());
  EXPECT_FALSE(find(QStringLiteral("remote_file_picker_root"))->isVisible());
  test::saveSceneShot(window_.get(), QStringLiteral("remote-picker-favorites-700-zh-dark"), 2);
  // Back to the files by keyboard: the toggle takes Space.
  QQuickItem* toggle = find(QStringLiteral("remote_file_picker_favorites_toggle"));
  toggle->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window_.get(), Qt::Key_Space);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !picker.showingFavorites(); }, kSceneWaitMs));
  EXPECT_TRUE(find(QStringLiteral("remote_file_picker_list"))->isVisible());
  dialog_->setProperty("picker", QVariant());
  AppThemeState::instance().setBrightness(ThemeBrightness::Light);
}

}  // namespace
}  // namespace nolu
