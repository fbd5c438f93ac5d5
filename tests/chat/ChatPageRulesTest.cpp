// Rules of the chat page's parts that need no pixels: the attachment grid
// and the media addresses it may fetch, the header and visitor banner, the
// progress ring, the attachment menu and the long message viewer's chunks.
#include "chat/body/ChatMarkdownMessageState.h"
#include "chat/view/ChatAttachmentMenuRules.h"
#include "chat/view/ChatAttachmentRules.h"
#include "chat/view/ChatHeaderRules.h"
#include "chat/view/LongMessageChunks.h"
#include "chat/view/ProgressRingRules.h"
#include "core/i18n/AppTranslations.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace nolu {
namespace {

// Each test hands literal inputs to the rule functions and compares the results, so no window,
// network or event loop is involved. The fixture installs an English text table as the
// application's translations before a test and takes it away afterwards, which is what lets the
// tests compare whole English phrases such as the member count. A test gets a fresh fixture, so
// the order of the tests does not matter. Table-driven tests loop with EXPECT checks, so one
// failing row does not hide the rows after it.
class ChatPageRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The address of the member is registered, so the tables and locale set on the next lines
    // reach the same object the rules read.
    Translations::setApp(&texts);
    texts.setTables(loadTranslations());
    texts.setLocale(parseSupportedLocale(QStringLiteral("en_US")));
  }
  // The pointer must go before the fixture and its texts member are destroyed, or the application
  // would be left with a dangling one.
  void TearDown() override { Translations::setApp(nullptr); }
  Translations texts;
};

// The braces fill the struct by position: address, type, file name, content type. Without a
// content type, the kind can come from the type alone.
ChatMediaAttachment pageAttachment(const QString& type, const QString& contentType = {}) {
  return {QStringLiteral("https://cdn.example.com/f"), type, QStringLiteral("f"), contentType};
}

TEST_F(ChatPageRulesTest, AttachmentGridSizesItsTiles) {
  const auto image = pageAttachment("image");
  // Columns grow with the count: one tile gives 1, two give 2, nine give 3. At most nine tiles are
  // shown and the rest are counted, so twelve pictures give 9 shown and 3 over.
  struct Case {
    std::vector<ChatMediaAttachment> list;
    double width;
    int columns, shown, overflow;
    // The height depends on more than the width: a lone file is 80, a lone picture 220 at width
    // 400 but 200 at 270, two columns give 120 and three give 96.
    double tileHeight;
  } cases[] = {
      {{pageAttachment("file", "application/pdf")}, 400, 1, 1, 0, 80},
      {{image}, 400, 1, 1, 0, 220},
      {{image}, 270, 1, 1, 0, 200},
      {{image, image}, 300, 2, 2, 0, 120},
      {std::vector<ChatMediaAttachment>(9, image), 300, 3, 9, 0, 96},
      {std::vector<ChatMediaAttachment>(12, image), 300, 3, 9, 3, 96},
  };
  for (const Case& c : cases) {
    const AttachmentGridLayout g = attachmentGridLayout(c.list, true, c.width);
    EXPECT_EQ(g.columns, c.columns) << c.list.size();
    EXPECT_EQ(g.shown, c.shown) << c.list.size();
    EXPECT_EQ(g.overflow, c.overflow) << c.list.size();
    EXPECT_DOUBLE_EQ(g.tileHeight, c.tileHeight) << c.list.size();
  }
  // The dialog lists all of them.
  EXPECT_EQ(attachmentGridLayout(std::vector<ChatMediaAttachment>(12, image), false, 300).shown, 12);
  // Two columns share the width after a gap of 6: (300 - 6) / 2 = 147.
  EXPECT_DOUBLE_EQ(attachmentGridLayout({image, image}, true, 300).tileWidth, 147);
}

// A lone picture of a known size is drawn at its own shape in a bubble that
// hugs it: no bars beside it, never wider than the bubble may be, never
// taller than the lone tile or than its own pixels.
TEST_F(ChatPageRulesTest, ALonePictureTakesItsOwnShapeCappedByTheBubble) {
  const auto image = pageAttachment("image");
  // The scale is the smallest of 1, 400 / width and 220 / height. 1600 x 900 is held by the
  // height, 1600 * 220 / 900 = 391.11; 4000 x 500 by the width, 500 * 0.1 = 50. The 10 x 1000
  // sliver would be 2.2 wide and is raised to 48, while an empty size leaves the grid's own 400 x
  // 220.
  struct Case {
    const char* name;
    QSizeF picture;
    double width, height;
  } cases[] = {
      {"landscape photo", {1600, 900}, 391.11, 220},
      {"small picture, not upscaled", {300, 200}, 300, 200},
      {"wide banner, capped by the width", {4000, 500}, 400, 50},
      {"tall portrait", {500, 2000}, 55, 220},
      {"a sliver still gets a tile", {10, 1000}, 48, 220},
      {"size not known yet: the whole width", {}, 400, 220},
  };
  for (const Case& c : cases) {
    const AttachmentGridLayout g = fitLonePicture(attachmentGridLayout({image}, true, 400), c.picture);
    EXPECT_NEAR(g.width, c.width, 0.01) << c.name;
    EXPECT_NEAR(g.tileWidth, c.width, 0.01) << c.name;
    EXPECT_NEAR(g.height, c.height, 0.01) << c.name;
    EXPECT_NEAR(g.tileHeight, c.height, 0.01) << c.name;
  }
  // Two pictures keep the grid's columns across the bubble.
  const AttachmentGridLayout two = fitLonePicture(attachmentGridLayout({image, image}, true, 300), {1600, 900});
  EXPECT_DOUBLE_EQ(two.tileWidth, 147);
  EXPECT_DOUBLE_EQ(two.width, 300);
  // A lone video keeps its wide tile.
  ChatAttachmentGridRules rules;
  const QVariantList video{QVariantMap{{QStringLiteral("kind"), QStringLiteral("video")}}};
  // A picture size is passed here too, yet the width stays 400: the kind decides whether the shape
  // is used.
  EXPECT_DOUBLE_EQ(rules.layout(video, true, 400, QSizeF(300, 200)).value(QStringLiteral("width")).toDouble(), 400);
}

TEST_F(ChatPageRulesTest, MediaIndexesSkipOtherFilesAndTypesAreReadLeniently) {
  const auto list = std::vector<ChatMediaAttachment>{pageAttachment("image"), pageAttachment("file", "application/pdf"),
                                                     pageAttachment("video")};
  // The result runs parallel to the attachments. Files get -1 and do not use up a number, so the
  // video in third place is media item 1.
  EXPECT_EQ(attachmentMediaIndexes(list), (std::vector<int>{0, -1, 1}));
  // The content type wins over the plain "file" type and is compared without regard to case.
  EXPECT_TRUE(isImageAttachment(pageAttachment("file", "IMAGE/PNG")));
  EXPECT_TRUE(isVideoAttachment(pageAttachment("file", "Video/mp4")));
}

// A sender must not make the client call local services through media
// addresses; only the API's own host may be local (the development back end).
TEST_F(ChatPageRulesTest, MediaFromMessagesRefusesLocalAndPrivateAddresses) {
  const QUrl api(QStringLiteral("http://127.0.0.1:27180/v1"));
  // The refusals cover loopback, private, link-local, shared carrier and unspecified ranges, IPv4
  // written inside IPv6, names under localhost, schemes other than http and https, and addresses
  // with a user name. Ranges are wider than their usual prefixes: 172.x is private for a second
  // number of 16 to 31, so 20 is refused, and 100.x is shared for 64 to 127, so 100 is. A public
  // numeric host still passes.
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://cdn.example.com/a.png", true},
      {"http://93.184.216.34/a.png", true},
      {"http://127.0.0.1:27180/v1/_dev/media/demo.png", true},  // the API's own host
      {"http://127.0.0.1:8080/admin", false},
      {"http://localhost/a.png", false},
      {"http://api.localhost/a.png", false},
      {"http://10.1.2.3/a.png", false},
      {"http://172.20.0.1/a.png", false},
      {"http://192.168.1.1/a.png", false},
      {"http://169.254.169.254/latest/meta-data", false},
      {"http://100.100.1.1/a.png", false},
      {"http://0.0.0.0/a.png", false},
      {"http://[::1]/a.png", false},
      {"http://[fe80::1]/a.png", false},
      {"http://[fd00::1]/a.png", false},
      {"http://[::ffff:127.0.0.1]/a.png", false},
      {"file:///etc/passwd", false},
      {"ftp://cdn.example.com/a.png", false},
      {"https://user:pw@cdn.example.com/a.png", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isAllowedMessageMediaUrl(QUrl(c.url), api), c.allowed) << c.url;
  // The token goes to the API's origin only.
  EXPECT_TRUE(mayCarryUserToken(QUrl("http://127.0.0.1:27180/v1/oss/x"), api));
  // The port is part of the origin, so the same host on another port gets no token.
  EXPECT_FALSE(mayCarryUserToken(QUrl("http://127.0.0.1:8080/x"), api));
  // Being allowed as media does not earn the token; the two checks are separate.
  EXPECT_FALSE(mayCarryUserToken(QUrl("https://cdn.example.com/x"), api));
}

TEST_F(ChatPageRulesTest, GridTilesDropRefusedAddressesAndTheGridSizesThemByTheirKinds) {
  const Json extra{
      {"attachments",
       Json::array({
           Json{{"media_url", "http://10.0.0.5/x.png"}, {"attachment_type", "image"}, {"file_name", " x.png "}},
           Json{{"media_url", "https://cdn.example.com/y.pdf"}, {"attachment_type", "file"}, {"file_name", ""}},
       })}};
  const auto tiles =
      attachmentTiles(parseMessageAttachments(extra), QUrl(QStringLiteral("https://api.example.com/v1")), nullptr);
  ASSERT_EQ(tiles.size(), 2u);
  // A refused address is blanked but its tile stays, so positions still match the message's
  // attachments.
  EXPECT_EQ(tiles[0].mediaUrl, "");
  EXPECT_EQ(tiles[0].label, "x.png");
  // An empty file name falls back to a general word, whereas the padded name above is only
  // trimmed.
  EXPECT_EQ(tiles[1].label, "file");
  EXPECT_EQ(tiles[1].mediaIndex, -1);

  // The grid reads the tiles QML holds: a lone picture gets a wide tile, a
  // lone file a low one.
  ChatAttachmentGridRules rules;
  const QVariantList list = attachmentTileList(tiles);
  // This picture's address was blanked, yet it gets the picture height: the grid goes by the kind
  // alone.
  EXPECT_DOUBLE_EQ(rules.layout(list.mid(0, 1), true, 400).value("tileHeight").toDouble(), 220);
  EXPECT_DOUBLE_EQ(rules.layout(list.mid(1, 1), true, 400).value("tileHeight").toDouble(), 80);
  EXPECT_EQ(rules.layout(list, true, 400).value("columns").toInt(), 2);
  EXPECT_EQ(rules.layout({}, true, 400).value("shown").toInt(), 0);
}

TEST_F(ChatPageRulesTest, HeaderSubtitleAndItsColourFollowCountAndLink) {
  // A count of zero gives the plain word instead of "0 members".
  EXPECT_EQ(chatHeaderSubtitle(true, 0), "Group");
  EXPECT_EQ(chatHeaderSubtitle(true, 12), "12 members");
  EXPECT_EQ(chatHeaderSubtitle(true, 1), "1 member");
  EXPECT_EQ(chatHeaderSubtitle(false, 12), "");
  EXPECT_EQ(chatHeaderSubtitleColor(true), QColor("#1F9D63"));
  EXPECT_EQ(chatHeaderSubtitleColor(false), QColor("#D64949"));
  // The seed is the trimmed group id for a group, then the agent id with its prefix, then the
  // peer's id. The title serves when all of those are empty.
  EXPECT_EQ(chatHeaderAvatarSeed(true, " g1 ", false, "", "", "T"), "g1");
  EXPECT_EQ(chatHeaderAvatarSeed(false, "s1", true, " a7 ", "", "T"), "agent:a7");
  EXPECT_EQ(chatHeaderAvatarSeed(false, "s1", false, "", "u2", "T"), "u2");
  EXPECT_EQ(chatHeaderAvatarSeed(false, "", false, "", "", "T"), "T");
}

TEST_F(ChatPageRulesTest, VisitorBannerJoinsWhatIsKnown) {
  EXPECT_EQ(visitorBannerText(Json{{"visitor_email", "v@x.org"}, {"last_page_url", "https://x.org/p"}}),
            "Visitor: v@x.org  ·  Page: https://x.org/p");
  // A visitor's name takes the place of the email, which is used only when no name is known, as in
  // the case above.
  EXPECT_EQ(visitorBannerText(Json{{"site_name", "Shop"}, {"visitor_name", "Ann"}, {"visitor_email", "a@x"}}),
            "Site: Shop  ·  Visitor: Ann");
  // Blank values count as missing, and with no parts left the banner is empty, without stray
  // separators.
  EXPECT_EQ(visitorBannerText(Json{{"site_name", " "}, {"visitor_name", ""}}), "");
}

TEST_F(ChatPageRulesTest, ProgressRingLabelAndTimedShare) {
  // Latin labels take 0.32 of the ring's size and Chinese ones 0.28: 40 gives 12.8 and 11.2. At
  // size 20 these would be 6.4 and 5.6, so the floor of 9 applies to both.
  EXPECT_DOUBLE_EQ(progressRingLabelSize("5h", 40), 12.8);
  EXPECT_DOUBLE_EQ(progressRingLabelSize(QStringLiteral("五时"), 40), 11.2);
  EXPECT_DOUBLE_EQ(progressRingLabelSize("5h", 20), 9);
  EXPECT_DOUBLE_EQ(progressRingLabelSize(QStringLiteral("五时"), 20), 9);
  const qint64 hour = 3'600'000;
  EXPECT_DOUBLE_EQ(timedRingElapsedPercent(5 * hour, 1000, 2000), 100);  // reset passed
  // The arguments are window length, reset time and now, in milliseconds. With 2 of 5 hours left,
  // 3 / 5 has passed, hence 60.
  EXPECT_DOUBLE_EQ(timedRingElapsedPercent(5 * hour, 2 * hour, 0), 60);
  // A reset further away than the window is long would give -20, so the share is held at 0.
  EXPECT_DOUBLE_EQ(timedRingElapsedPercent(5 * hour, 6 * hour, 0), 0);
  // A window of no length gives 0 rather than a division by zero.
  EXPECT_DOUBLE_EQ(timedRingElapsedPercent(0, 6 * hour, 0), 0);
}

TEST_F(ChatPageRulesTest, AttachmentMenuEntriesPerChat) {
  auto ids = [](const ChatAttachmentMenuInputs& in) {
    QStringList out;
    for (const auto& e : chatAttachmentMenuEntries(in)) out << e.id;
    return out;
  };
  // The menu has eight places in both cases tried: entries that apply come first, and places
  // without an id fill the rest, here 3 + 5 and below 5 + 3.
  EXPECT_EQ(ids({}), (QStringList{"image", "video", "file", "", "", "", "", ""}));
  ChatAttachmentMenuInputs group;
  group.isGroup = true;
  group.hideSendActive = true;
  group.browseRemote = true;
  EXPECT_EQ(ids(group), (QStringList{"hideSend", "image", "video", "file", "browseRemote", "", "", ""}));
  EXPECT_TRUE(chatAttachmentMenuEntries(group).front().active);
  ChatAttachmentMenuInputs busy;
  busy.uploading = true;
  for (const auto& e : chatAttachmentMenuEntries(busy)) EXPECT_FALSE(e.enabled);

  // On the values tried, the two voice entries exclude each other: 4 or no value brings the call
  // entry, 1 the other.
  EXPECT_TRUE(voiceCallEntryApplies(true, true, 4));
  EXPECT_TRUE(voiceCallEntryApplies(true, true, std::nullopt));  // not in the own list
  EXPECT_FALSE(voiceCallEntryApplies(true, true, 1));
  EXPECT_FALSE(voiceCallEntryApplies(true, false, 4));
  EXPECT_TRUE(voiceBrainEntryApplies(true, true, 1));
  EXPECT_FALSE(voiceBrainEntryApplies(true, true, 4));
  EXPECT_FALSE(voiceBrainEntryApplies(false, true, 1));
}

TEST_F(ChatPageRulesTest, LongTextsAreCutAndChunkedWithoutSplittingPairs) {
  // The plain display prefix.
  const QString base(3000, u'a');
  EXPECT_EQ(truncateForPlainDisplay(QString(2000, u'a')), QString(2000, u'a'));
  EXPECT_EQ(truncateForPlainDisplay(base), QString(2000, u'a') + QStringLiteral("\n…"));
  // QString counts UTF-16 units and the emoji takes two, at 1999 and 2000. A cut at 2000 would
  // leave half of it, so the text ends one unit earlier.
  QString pair = QString(1999, u'a') + QStringLiteral("😀") + QString(10, u'b');
  EXPECT_EQ(truncateForPlainDisplay(pair), QString(1999, u'a') + QStringLiteral("\n…"));

  // Viewer chunks.
  EXPECT_TRUE(longMessageChunks({}).empty());
  EXPECT_EQ(longMessageChunks(QString(8192, u'x')).size(), 1u);
  QString split = QString(8191, u'x') + QStringLiteral("😀");  // the pair starts at 8191
  const auto chunks = longMessageChunks(split);
  ASSERT_EQ(chunks.size(), 2u);
  // Each pair holds a start and an end that is not included. The first chunk stops at 8191, short
  // of its 8192 limit, and the next starts there, so no unit is lost or shown twice.
  EXPECT_EQ(chunks[0], (std::pair<qsizetype, qsizetype>{0, 8191}));
  EXPECT_EQ(chunks[1], (std::pair<qsizetype, qsizetype>{8191, 8193}));
}

}  // namespace
}  // namespace nolu
