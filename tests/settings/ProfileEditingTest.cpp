// Profile editing and the avatar: the rules of the editor, the requests and
// their effect on the signed-in profile, and the avatar's road from a picked
// picture to the server.
#include "settings/SettingsTestSupport.h"
#include "settings/me/MeTabController.h"
#include "settings/profile/AvatarImage.h"
#include "settings/profile/ProfileRequests.h"
#include "support/MediaTestImages.h"
#include "support/QtPrinters.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>

namespace nolu {
namespace {

// Checks profile editing from plain text rules up to the requests a save or an avatar upload
// sends. The first tests call free functions directly, with tables of inputs, and crop real files
// written to a temporary directory. The later ones drive a MeTabController through MeTabTest,
// whose callbacks stand in for the dialogs and record closed dialogs, toasts and evicted pictures.
// A save or upload runs to its end under QCoro::waitFor, after which the tests compare what the
// server received with the signed-in profile. State such as the toast list and the profile carries
// over between the steps of one test, so their order matters.
TEST(ProfileRulesTest, UserNamesAvatarUrlsAndPreviewSizes) {
  for (const char* ok : {"abcd", "a_b_1234567890123456", "ABC_9"}) EXPECT_TRUE(matchesUsernamePattern(ok)) << ok;
  // The fifth name is split after its escape because a hex escape swallows the hex digits that
  // follow, and d is one. It has four characters and still fails, so length alone does not decide.
  // The long name has 21 characters, one more than the longest accepted above.
  for (const char* bad : {"abc", "a_b_12345678901234567", "ab-cd", "ab cd",
                          "ab\xc3\xa9"
                          "d",
                          ""})
    EXPECT_FALSE(matchesUsernamePattern(QString::fromUtf8(bad))) << bad;

  const struct {
    const char* url;
    qint64 version;
    const char* expected;
  } urls[] = {
      {"https://cdn.example/a.png?x=1", 5, "https://cdn.example/a.png?x=1&v=5"},
      {"https://cdn.example/a.png?v=2&x=1", 5, "https://cdn.example/a.png?x=1&v=5"},
      {" https://cdn.example/a.png ", 0, "https://cdn.example/a.png"},
      {"not a url", 5, "not a url?v=5"},
      {"", 5, ""},
  };
  // An old v is dropped and the new one goes last, so v=2&x=1 with version 5 becomes x=1&v=5.
  // Version 0 adds nothing but still trims, and an empty address stays empty instead of becoming a
  // lone query.
  for (const auto& c : urls) EXPECT_EQ(withVersionQuery(c.url, c.version), QString::fromLatin1(c.expected)) << c.url;

  EXPECT_EQ(normalizedIntroduction(" a\r\nb\rc \n"), QStringLiteral("a\nb\nc"));
  // The picture is sent as PNG whatever was picked, so the extension is replaced. Both kinds of
  // path separator count, and a path that ends in one has no name to keep and falls back to
  // avatar.png.
  EXPECT_EQ(avatarUploadFileName("/home/u/Pictures/me.JPG"), QStringLiteral("me.png"));
  EXPECT_EQ(avatarUploadFileName("C:\\pics\\photo.jpeg"), QStringLiteral("photo.png"));
  EXPECT_EQ(avatarUploadFileName("/tmp/"), QStringLiteral("avatar.png"));

  const struct {
    double w, h, inset, vertical, side;
  } sizes[] = {{300, 600, 8, 48, 244}, {2000, 1500, 20, 96, 420}, {700, 400, 14, 40, 420}};
  // The side stays at 420 for widths of 700 and 2000, and in the last row it exceeds the height of
  // 400, so the height does not limit it.
  for (const auto& s : sizes) {
    const QVariantMap g = MeTabController::avatarPreviewGeometry(s.w, s.h);
    EXPECT_DOUBLE_EQ(g["inset"].toDouble(), s.inset);
    EXPECT_DOUBLE_EQ(g["vertical"].toDouble(), s.vertical);
    EXPECT_DOUBLE_EQ(g["side"].toDouble(), s.side);
  }
}

TEST(AvatarCropTest, TheFallbackCropIsTheCentredSquareAs512PixelPng) {
  QTemporaryDir dir;
  QImage wide(900, 300, QImage::Format_RGB32);
  wide.fill(Qt::blue);
  // The centred square of a 900 x 300 picture covers x from 300 to 599, exactly the columns
  // painted red here.
  for (int x = 300; x < 600; ++x)
    for (int y = 0; y < 300; ++y) wide.setPixel(x, y, qRgb(255, 0, 0));
  const QString path = dir.filePath("wide.jpg");
  ASSERT_TRUE(wide.save(path, "JPG", 95));
  const AvatarCropResult crop = centreSquareAvatar(path);
  ASSERT_EQ(crop.kind, AvatarCropResult::Kind::cropped);
  ASSERT_TRUE(crop.png.startsWith("\x89PNG"));
  const QImage square = QImage::fromData(crop.png);
  EXPECT_EQ(square.size(), QSize(512, 512));
  // Pixel 10 of 512 comes from about 6 pixels into the 300 pixel square, so a crop shifted left
  // would show blue, whose red part is 0. The threshold leaves room for JPEG loss and scaling.
  EXPECT_GT(qRed(square.pixel(10, 256)), 200);  // the red middle third, edge to edge

  QFile empty(dir.filePath("empty.png"));
  ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  empty.close();
  // An empty file counts as a cancelled pick, while a file with content that is no picture counts
  // as a failure.
  EXPECT_EQ(centreSquareAvatar(empty.fileName()).kind, AvatarCropResult::Kind::cancelled);
  QFile text(dir.filePath("notes.png"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("no picture");
  text.close();
  EXPECT_EQ(centreSquareAvatar(text.fileName()).kind, AvatarCropResult::Kind::failed);
}

// A picture whose header announces 900 megapixels, or a 1 x 1,000,000
// strip, is refused from its header at once, off the UI thread.
TEST(AvatarCropTest, TheFallbackCropRefusesAHugeOrHopelessPictureAtOnce) {
  QTemporaryDir dir;
  const QString bomb = dir.filePath("bomb.png");
  QFile file(bomb);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(test::decompressionBombPng(30'000));
  file.close();
  // Unlike the first file this one is a complete, valid picture, but its largest centred square is
  // a single pixel.
  QImage stripImage(1, 1'000'000, QImage::Format_Grayscale8);
  stripImage.fill(0);
  const QString strip = dir.filePath("strip.png");
  ASSERT_TRUE(stripImage.save(strip));
  for (const QString& path : {bomb, strip}) {
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(QCoro::waitFor(centreSquareAvatarOffThread(path)).kind, AvatarCropResult::Kind::failed);
    // The clock covers the wait for the worker as well, so a full decode on the other thread would
    // also count against the second allowed.
    EXPECT_LT(took.elapsed(), 1'000) << path.toStdString();
  }
}

// Runs the controller against the fixture's server and sign-in, with the surrounding app replaced
// by callbacks that record or decline.
class MeTabTest : public test::SettingsFixture {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    // The callbacks hold the fixture itself and read picked when called, so a test can set or
    // clear it after SetUp.
    MeTabDeps deps{
        .pickImage = [this](bool) -> QCoro::Task<std::optional<QString>> { co_return picked; },
        .hasCamera = [] { return false; },
        // The centred square.
        .cropAvatar = {},
        .evictUserImages = [this](const QString& user,
                                  const QStringList& urls) { evicted << user + ":" + urls.join(','); },
        .showRootDialog = [](QUrl, QVariantMap, bool) -> QCoro::Task<std::optional<QVariant>> {
          co_return std::nullopt;
        },
        .closeDialog = [this](int id) { closed << id; },
        .confirm = [](QString, QString, QString, QString) -> QCoro::Task<bool> { co_return false; },
        .navigateToRoute = [](const QString&, const QVariantMap&) {},
        .currentRoute = [] { return QStringLiteral("/home/settings"); },
        .navigateToLogin = [] {},
        .holdLeave = [](std::function<void()>) { return false; },
        .disconnectIm = [] {},
        .openMyQr = [] { return false; },
        .toast = [this](const QString& t, bool error) { toasts << (error ? "error: " : "ok: ") + t; },
    };
    me = std::make_unique<MeTabController>(*auth, clock, std::move(deps));
  }
  // Returns a copy, so changing it does nothing until it is handed to replaceCurrentUser. It needs
  // a signed-in user, since the result is dereferenced unchecked.
  UserProfile profile() const { return *auth->currentUser(); }

  std::unique_ptr<MeTabController> me;
  // The path the picker answers with; no value stands for a cancelled pick.
  std::optional<QString> picked;
  QList<int> closed;
  // Toasts in order, prefixed with "ok: " or "error: " so that one comparison covers both the text
  // and its kind.
  QStringList toasts;
  // One entry per eviction, the user id, a colon and the addresses joined by commas.
  QStringList evicted;
};

TEST_F(MeTabTest, SavingSendsOnlyWhatChangedAndKeepsTheRestOfTheProfile) {
  // The phone fields are not among the arguments of save, so finding them intact later shows that
  // a save merges into the profile instead of rebuilding it.
  QCoro::waitFor(auth->replaceCurrentUser([&] {
    UserProfile p = profile();
    p.phoneE164 = "+4915112345678";
    p.phoneCountry = "DE";
    return p;
  }()));
  // Nothing changed: the dialog closes without a request.
  EXPECT_TRUE(QCoro::waitFor(me->save(7, " Demo ", "", "demo")));
  EXPECT_EQ(closed, QList<int>{7});
  EXPECT_EQ(server->callCount("/users/profile"), 0);

  EXPECT_TRUE(QCoro::waitFor(me->save(8, "Alice ", "line one\r\nline two", "demo")));
  // Comparing parsed JSON ignores key order and spacing, yet an extra key would still fail. The
  // unchanged user name must therefore be absent.
  EXPECT_EQ(Json::parse(server->lastRequest("/users/profile").body.toStdString()),
            Json::parse(R"({"nickname":"Alice","introduction":"line one\nline two"})"));
  EXPECT_EQ(profile().nickname, QStringLiteral("Alice"));
  EXPECT_EQ(profile().introduction, QStringLiteral("line one\nline two"));
  EXPECT_EQ(profile().phoneE164, QStringLiteral("+4915112345678"));
  EXPECT_EQ(profile().phoneCountry, QStringLiteral("DE"));
  EXPECT_EQ(me->displayName(), QStringLiteral("Alice"));
  EXPECT_EQ(toasts.last(), "ok: " + i18n("common_save_success"));
}

TEST_F(MeTabTest, UserNameRulesRefuseBeforeSendingAndAFailureAfterASavedProfileIsPartial) {
  for (const char* bad : {"abc", "bad-name", "a name"}) {
    EXPECT_FALSE(QCoro::waitFor(me->save(1, "Demo", "", QString::fromLatin1(bad))));
    EXPECT_EQ(toasts.last(), "error: " + i18n("profile_edit_username_rule"));
  }
  EXPECT_EQ(server->callCount("/users/username"), 0);
  EXPECT_FALSE(QCoro::waitFor(me->save(1, "", "", "demo")));
  EXPECT_EQ(toasts.last(), "error: " + i18n("profile_edit_nickname_required"));

  // The name is taken: the nickname stays saved and the toast says so.
  server->addUser("taken_name", "pw-2");
  // The name fits the pattern, so the request does reach the server. The nickname has been saved
  // by then and is not rolled back.
  EXPECT_FALSE(QCoro::waitFor(me->save(2, "New Nick", "", "taken_name")));
  EXPECT_EQ(profile().nickname, QStringLiteral("New Nick"));
  EXPECT_EQ(toasts.last(), "error: " + i18n("profile_edit_partial_success").arg("this user name is taken"));
  EXPECT_FALSE(me->profileSaving());
  // Neither the refusals nor the partial save closed a dialog, so the user can correct the entry.
  EXPECT_TRUE(closed.isEmpty());

  EXPECT_TRUE(QCoro::waitFor(me->save(3, "New Nick", "", "fresh_name")));
  EXPECT_EQ(profile().username, QStringLiteral("fresh_name"));
  EXPECT_TRUE(profile().usernameModified);
  // Once changed, a second change is refused before any request.
  const int calls = server->callCount("/users/username");
  // The name is well formed and unused, so the refusal comes from usernameModified alone.
  EXPECT_FALSE(QCoro::waitFor(me->save(4, "New Nick", "", "other_name")));
  EXPECT_EQ(toasts.last(), "error: " + i18n("profile_edit_username_tip_used"));
  EXPECT_EQ(server->callCount("/users/username"), calls);
}

TEST_F(MeTabTest, APickedPictureIsCroppedAndUploadedAsPngUnderAPngName) {
  QTemporaryDir pics;
  QImage photo(1200, 800, QImage::Format_RGB32);
  photo.fill(Qt::darkGreen);
  picked = pics.filePath("holiday.jpg");
  ASSERT_TRUE(photo.save(*picked, "JPG"));
  EXPECT_EQ(me->avatarUrl(), QString());

  QCoro::waitFor(me->pickAndUploadAvatar(false));
  EXPECT_EQ(api().lastAvatarFileName(userId()), QStringLiteral("holiday.png"));
  const QByteArray sent = api().lastAvatarBytes(userId());
  ASSERT_TRUE(sent.startsWith("\x89PNG"));
  EXPECT_EQ(QImage::fromData(sent).size(), QSize(512, 512));
  const QString url = profile().avatarUrlText();
  EXPECT_TRUE(url.endsWith(".png")) << url.toStdString();
  EXPECT_EQ(toasts.last(), "ok: " + i18n("profile_avatar_upload_success"));
  // The eviction names the stored address without a version, not the one shown.
  EXPECT_EQ(evicted, QStringList{userId() + ":" + url});
  // The shown address carries the upload's time, so no cache shows the old one.
  EXPECT_EQ(me->avatarVersion(), clock.nowMs());
  // Holds as long as the fixture's clock has not moved since the upload.
  EXPECT_TRUE(me->avatarUrl().endsWith("v=" + QString::number(clock.nowMs()))) << me->avatarUrl().toStdString();
  EXPECT_FALSE(me->avatarUploading());

  // A cancelled pick shows nothing.
  picked.reset();
  // The success toast from the upload is still in the list, so the count is compared with itself
  // and not with zero.
  const int before = toasts.size();
  QCoro::waitFor(me->pickAndUploadAvatar(false));
  EXPECT_EQ(toasts.size(), before);
}

TEST_F(MeTabTest, AnUploadReplyWithoutAnAddressFailsAndChangesNothing) {
  // The reply reports success with code 0 but carries no address, so the code alone must not be
  // taken as a finished upload.
  answer("/users/avatar", R"({"code":0,"msg":"ok","data":{}})");
  QImage pixel(4, 4, QImage::Format_RGB32);
  pixel.fill(Qt::gray);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  pixel.save(&buffer, "PNG");
  // Calls the request directly, past the controller and the cropping, so the tiny picture is sent
  // as it is.
  const ApiResult<QString> result = QCoro::waitFor(uploadAvatar(*auth, png, "a.png"));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, i18n("profile_avatar_upload_failed"));
  EXPECT_TRUE(profile().avatarUrlText().isEmpty());
}

}  // namespace
}  // namespace nolu
