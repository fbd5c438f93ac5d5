// What a conversation tile's counts do to its look, the chips after its
// title, the thread count and the entries of the long-press menus.
#include "conversations/view/ConversationScrollRules.h"
#include "conversations/view/ConversationTileRules.h"
#include "conversations/view/ConversationViews.h"
#include "conversations/view/ConversationsPageState.h"
#include "core/i18n/Translations.h"
#include "core/theme/AppTheme.h"
#include "core/theme/Theme.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QCoroTimer>
#include <QTest>
#include <QTimer>
#include <cmath>

using namespace nolu;
namespace tile = nolu::conversation_tile;
namespace scroll = nolu::conversation_scroll;

namespace {

// Expected colours come from the same set c that is handed to tileLook, so a failing row of the
// table points at the rule and not at the theme. The theme's own values are pinned first, by the
// four literal colours.
TEST(ConversationTileLook, CountedUnreadAndMentionsDecideWeightsAndTints) {
  const tile::TileColours c = tile::themeTileColours();
  EXPECT_EQ(c.unread, QColor(0x14, 0x73, 0xE6));
  EXPECT_EQ(c.mention, QColor(0xD4, 0xA1, 0x1E));
  EXPECT_EQ(c.favorite, QColor(0xE6, 0x39, 0x46));
  EXPECT_EQ(c.destructive, QColor(0xD6, 0x49, 0x49));

  // badge and unread are separate inputs: with 3 unread and badge 3 the title goes to 700 and the
  // time to the primary colour, while 3 unread with badge 0 changes nothing but the preview's
  // colour, to textBody. A mention overrides the colours of all three texts and tints the row.
  struct Case {
    const char* name;
    int badge;
    bool mention;
    int unread;
    int titleWeight;
    QColor title, time;
    int timeWeight, previewWeight;
    QColor preview;
    bool tinted;
  } cases[] = {
      {"read", 0, false, 0, 600, c.textPrimary, c.textSecondary, 400, 400, c.textSecondary, false},
      {"counted unread", 3, false, 3, 700, c.textPrimary, c.primary, 600, 500, c.textBody, false},
      // Unread only in muted sessions: no badge, normal weights.
      {"muted unread", 0, false, 3, 600, c.textPrimary, c.textSecondary, 400, 400, c.textBody, false},
      {"mention", 1, true, 1, 700, c.mention, c.mention, 600, 500, c.mention, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const tile::TileLook look = tile::tileLook(k.badge, k.mention, k.unread, c);
    EXPECT_EQ(look.titleWeight, k.titleWeight);
    EXPECT_EQ(look.titleColour, k.title);
    EXPECT_EQ(look.timeColour, k.time);
    EXPECT_EQ(look.timeWeight, k.timeWeight);
    EXPECT_EQ(look.previewWeight, k.previewWeight);
    EXPECT_EQ(look.previewColour, k.preview);
    EXPECT_EQ(look.tinted, k.tinted);
    // The divider follows the mention flag alone and therefore has no column in the table.
    EXPECT_EQ(look.dividerColour, k.mention ? c.mention : c.divider);
  }
}

TEST(ConversationTileChips, FollowTheRowInTheirOrder) {
  using K = tile::ChipKind;
  // Comparing whole lists of kinds checks the order of the chips and the absence of extra ones as
  // well as their presence.
  const auto kinds = [](const tile::ChipInputs& in) {
    QList<K> out;
    for (const auto& chip : tile::tileChips(in)) out << chip.kind;
    return out;
  };
  // The second field is an optional thread count. Left empty, the count falls back to the third
  // field, the number of sessions.
  tile::ChipInputs visitors{"visitor:group", std::nullopt, 1};
  EXPECT_TRUE(kinds(visitors).isEmpty());  // one visitor session: no count
  visitors.sessionCount = 2;
  ASSERT_EQ(kinds(visitors), QList<K>{K::VisitorCount});
  EXPECT_EQ(tile::tileChips(visitors).first().text, "2");
  visitors.threadCount = 5;  // the entry's own count wins
  EXPECT_EQ(tile::tileChips(visitors).first().text, "5");
  // The "more than one" limit applies to the count that won: threadCount 1 hides the chip although
  // sessionCount is still 2.
  visitors.threadCount = 1;
  EXPECT_TRUE(kinds(visitors).isEmpty());

  // All four flags are set on an ordinary row with one session, so four chips come out and no
  // count chip is among them.
  tile::ChipInputs all{"session:1", std::nullopt, 1, true, true, true, true};
  EXPECT_EQ(kinds(all), (QList<K>{K::Visitor, K::Mention, K::Draft, K::MutedUnread}));
  EXPECT_EQ(tile::tileChips(all).at(0).textKey, "common_visitor");
  EXPECT_EQ(tile::tileChips(all).at(1).textKey, "conversations_mention_badge");
  EXPECT_EQ(tile::tileChips(all).at(2).textKey, "conversations_draft_badge");
  // The visitor row shows no visitor chip of its own.
  tile::ChipInputs visitorRow{"visitor:group", 3, 3, true};
  EXPECT_EQ(kinds(visitorRow), QList<K>{K::VisitorCount});
}

TEST(ConversationThreadCount, UsesTheTranslationElseTheCountAndItsWord) {
  Translations texts;
  EXPECT_EQ(tile::threadCountLabel(3, texts), QStringLiteral("3个会话"));  // no tables: the key comes back
  AppTranslations tables;
  tables.insert("en_US", {{"conversations_thread_count", "%1 sessions"}});
  // The label is looked up anew on each call: the same object answers with the fallback before its
  // tables are set and with "%1 sessions", filled with 3, after.
  texts.setTables(tables);
  EXPECT_EQ(tile::threadCountLabel(3, texts), "3 sessions");
}

TEST(ConversationMenus, EntriesFollowTheRowAsTheMenuOpens) {
  using A = tile::MenuAction;
  const auto texts = [](const QList<tile::MenuEntry>& entries) {
    QStringList out;
    for (const auto& e : entries) out << e.textKey;
    return out;
  };
  // The second argument is the unread count: 0 offers to mark the row unread, 2 offers to mark it
  // read. The entries keep their places whichever wording they take, and the checks by index below
  // rely on that.
  EXPECT_EQ(texts(tile::rowMenuEntries(false, 0, false, false)),
            (QStringList{"conversations_pin", "conversations_mark_unread", "conversations_mute_notifications",
                         "conversations_favorite", "common_delete"}));
  // Unread in muted sessions counts: the row offers to mark it read.
  EXPECT_EQ(texts(tile::rowMenuEntries(true, 2, true, true)),
            (QStringList{"conversations_unpin", "conversations_mark_read", "conversations_unmute_notifications",
                         "conversations_unfavorite", "common_delete"}));
  // The favourite entry gets its own tone only while the row is a favourite; otherwise it is plain
  // like its neighbours.
  const auto row = tile::rowMenuEntries(false, 0, false, true);
  EXPECT_EQ(row.at(3).tone, tile::MenuTone::Favorite);
  EXPECT_EQ(tile::rowMenuEntries(false, 0, false, false).at(3).tone, tile::MenuTone::Plain);
  EXPECT_EQ(row.at(4).action, A::Delete);
  EXPECT_EQ(row.at(4).tone, tile::MenuTone::Destructive);

  // Only an agent's row opens the agent's work sessions.
  const auto agentRow = tile::rowMenuEntriesFor(QStringLiteral("private:2:a7"), false, 0, false, false);
  ASSERT_EQ(agentRow.size(), 6);
  EXPECT_EQ(agentRow.at(4).action, A::WorkSessions);
  EXPECT_EQ(agentRow.at(5).action, A::Delete);
  // "private:2:" has an agent's prefix but no id after it, so it gets the ordinary five entries,
  // as do a person, a group and the visitor row.
  for (const char* key : {"private:1:u7", "session:g1", "visitor:group", "private:2:"})
    EXPECT_EQ(tile::rowMenuEntriesFor(QString::fromLatin1(key), false, 0, false, false).size(), 5) << key;
  EXPECT_EQ(tile::agentIdOfRowKey(QStringLiteral("private:2:a7")), "a7");

  // Every entry's words read on the menu in both themes (Delete's red too).
  for (const bool dark : {false, true}) {
    // The surface and the entries must come from the same theme, so both follow the one flag. The
    // favourite argument is true to have that tone measured too; 4.5 is the WCAG AA contrast for
    // normal text.
    const QColor surface = (dark ? darkAppTheme() : lightAppTheme()).colours.surface;
    for (const QVariant& entry :
         ConversationViews::rowMenuEntriesFor(QStringLiteral("private:2:a7"), false, 0, false, true, dark)) {
      const QVariantMap e = entry.toMap();
      EXPECT_GE(Theme::contrastRatio(e.value("textColour").value<QColor>(), surface), 4.5)
          << e.value("action").toString().toStdString() << (dark ? " (dark)" : " (light)");
    }
  }

  // A single session's menu has neither "mark read" nor "delete"; the first flag says it is
  // pinned, hence "unpin" under the action Pin.
  const auto thread = tile::threadMenuEntries(true, false, false);
  ASSERT_EQ(thread.size(), 3);
  EXPECT_EQ(thread.at(0).action, A::Pin);
  EXPECT_EQ(thread.at(0).textKey, "conversations_unpin");
  EXPECT_EQ(thread.at(1).action, A::Mute);
  EXPECT_EQ(thread.at(2).action, A::Favorite);
}

TEST(ConversationScroll, FirstUnreadAndTheOffsetsOfTheJump) {
  // The answer is the index of the first count above zero, here the 3 at index 2, and -1 when
  // there is none or the list is empty.
  EXPECT_EQ(scroll::firstUnreadIndex({0, 0, 3, 1}), 2);
  EXPECT_EQ(scroll::firstUnreadIndex({0, 0}), -1);
  EXPECT_EQ(scroll::firstUnreadIndex({}), -1);
  // Row i is guessed at i * 82 + 64, within the scroll range.
  EXPECT_DOUBLE_EQ(scroll::guessedOffsetOf(5, 0, 10'000), 474);
  // 50 * 82 + 64 = 4164 lies beyond the range and is cut to 1000; below, the 64 guessed for row 0
  // is cut to 0 because the range is empty.
  EXPECT_DOUBLE_EQ(scroll::guessedOffsetOf(50, 0, 1'000), 1'000);
  EXPECT_DOUBLE_EQ(scroll::guessedOffsetOf(0, 0, 0), 0);
  EXPECT_DOUBLE_EQ(scroll::revealOffset(-20, 0, 500), 0);
  EXPECT_DOUBLE_EQ(scroll::revealOffset(300, 0, 500), 300);
  // A distance of exactly 1 is not worth a scroll, 1.5 is. Ordered comparisons with NaN are false,
  // so a plain "distance > 1" would refuse the last case, which has to be accepted.
  EXPECT_TRUE(scroll::worthScrolling(0, 1.5));
  EXPECT_FALSE(scroll::worthScrolling(100, 101));
  EXPECT_TRUE(scroll::worthScrolling(0, std::nan("")));
}

TEST(ConversationScroll, LoadMoreNearTheEndOnlyOnTheConversationsTab) {
  // The last two numbers are the end of the scroll range and the position: 1000 - 640 = 360 still
  // loads, 1000 - 639 = 361 does not. Past the end the distance is negative and loads as well.
  struct Case {
    const char* name;
    scroll::LoadMoreInputs in;
    bool loads;
  } cases[] = {
      {"within 360 of the end", {false, 0, false, true, 1'000, 640}, true},
      {"farther than 360", {false, 0, false, true, 1'000, 639}, false},
      {"past the end", {false, 0, false, true, 1'000, 1'200}, true},
      {"another tab shown", {true, 3, false, true, 1'000, 1'000}, false},
      {"conversations tab shown", {true, 0, false, true, 1'000, 1'000}, true},
      {"a request runs", {false, 0, true, true, 1'000, 1'000}, false},
      {"no position", {false, 0, false, false, 1'000, 1'000}, false},
  };
  for (const Case& k : cases) EXPECT_EQ(scroll::shouldLoadMore(k.in), k.loads) << k.name;
}

TEST(ConversationsPageState, LoadsMoreOneRequestAtATime) {
  ConversationsPageState state;
  int requests = 0;
  // The request finishes when the gate fires: started far off, restarted
  // at zero to let it go. (Awaiting a private signal such as
  // objectNameChanged binds a reference to Qt's null tag argument.)
  QTimer gate;
  gate.setSingleShot(true);
  gate.start(3'600'000);
  // The coroutine stays suspended on the gate, which keeps the page state busy for as long as the
  // test wants. It refers to requests and gate by reference, so both must live while a request
  // runs.
  state.setLoadMore([&]() -> QCoro::Task<void> {
    ++requests;
    co_await gate;
  });
  EXPECT_FALSE(state.onScroll(false, 0, 2'000, 0));
  // 2000 - 1700 leaves 300, inside the 360 limit, whereas position 0 above leaves the full 2000.
  EXPECT_TRUE(state.onScroll(false, 0, 2'000, 1'700));
  EXPECT_TRUE(state.loadMoreBusy());
  // Scrolling on while it runs asks for nothing more.
  EXPECT_FALSE(state.onScroll(false, 0, 2'000, 1'900));
  EXPECT_EQ(requests, 1);
  gate.start(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !state.loadMoreBusy(); }, 2'000));
  // The same call was refused while the request ran, so it is the end of the request that makes
  // the difference, not the position.
  EXPECT_TRUE(state.onScroll(false, 0, 2'000, 1'900));
  EXPECT_EQ(requests, 2);
}

}  // namespace
