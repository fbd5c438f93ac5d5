// What a tile shows beyond its sessions: mention tokens written as names,
// peer names and avatars from the directories, and the activity marker.
#include "ConversationListTestFixture.h"

#include "core/i18n/Translations.h"
#include "im/agents/AgentOutputStates.h"

#include <gtest/gtest.h>
#include <QCoroTimer>
#include <QTest>
#include <QTimer>

namespace nolu::testing {
namespace {

// The friend and agent directories as the list reads them; a profile
// lookup answers on the next turn of the event loop, as a request would.
class FakeDirectory : public ConversationDirectory {
 public:
  QString displayNameOf(const QString& id) const override { return names.value(id); }
  QString avatarUrlOf(const QString& id) const override { return avatars.value(id); }
  QCoro::Task<QString> fetchUserProfile(QString id) override {
    lookups.append(id);
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    co_await turn;
    const QString name = profiles.value(id);
    if (!name.isEmpty()) {
      names.insert(id, name);
      avatars.insert(id, "https://img.example/" + id + ".png");
    }
    co_return name;
  }
  QList<AgentModel> agents() const override { return agentList; }
  void loadAgents() override { ++agentLoads; }

  QHash<QString, QString> names, avatars, profiles;
  QList<AgentModel> agentList;
  QStringList lookups;
  int agentLoads = 0;
};

class ConversationTileData : public ConversationListFixture {
 protected:
  void useDirectory() {
    directory_ = &dir_;
    makeController();
  }
  void syncAll() { drive(sync().ensureSessionsSynced(true, true)); }
  // Waits for a condition, moving the manual clock (the detail queue's
  // pauses run on it).
  bool waitFor(const std::function<bool()>& done) {
    return QTest::qWaitFor(
        [&] {
          if (done()) return true;
          clock_.advance(50);
          return false;
        },
        10000);
  }
  static AgentModel agent(const QString& id, const QString& name, const QString& avatar = {}) {
    AgentModel a;
    a.id = id;
    a.agent_name = name;
    a.profile.avatar_url = avatar;
    return a;
  }
  FakeDirectory dir_;
};

TEST_F(ConversationTileData, PreviewsWriteMentionTokensAsNames) {
  dir_.names.insert("1001", "Alice");
  dir_.agentList = {agent("2002", "Helper")};
  useDirectory();
  SessionModel carol = privateWith("pc", "3003", 1, 5);
  carol.peer_nickname = "Carol";
  list().publishSessions({carol});

  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"hi @1001", "hi @Alice"},
      {"@1001 Alice, look", "@Alice, look"},  // the name already written is not repeated
      {"mail bob@1001", "mail bob@1001"},     // an address, not a mention
      {"@2002 run it", "@Helper run it"},     // an agent by its list entry
      {"ask @3003", "ask @Carol"},            // a peer the sessions name
      {"@9999 who", "@9999 who"},             // nobody known: the token stays
      {"**@1001** done", "@Alice done"},      // then plain text
      // A card link that cannot be read shows its link's text or nothing,
      // never its address.
      {"nolu://card/agent_question?d=%7B%22request_id%22%7D", ""},
      {"[Run \\[1\\]](nolu://card/exec_approval?approval_id=a)", "Run [1]"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    EXPECT_EQ(controller_->conversationPreviewText(k.text), k.shown);
  }
  // A card alone, bare or as a markdown link, reads as its card's line.
  const QString progress = "[" + Translations::app().text("chat_message_card_progress_label") + "] Build (40%)";
  for (const char* card :
       {"nolu://card/progress?label=Build&percent=40", "  [Anything](nolu://card/progress?label=Build&percent=40)\n"}) {
    SCOPED_TRACE(card);
    EXPECT_EQ(controller_->conversationPreviewText(card), progress);
  }

  // The tile, the thread sheet's preview and a thread without a title of
  // its own all show the names.
  SessionModel g = session("g1", 10);
  g.last_message = "@1001 ping";
  list().publishSessions({carol, g});
  controller_->rebuildRows();
  ConversationListModel* model = controller_->model();
  const int row = model->indexOfKey("session:g1");
  ASSERT_GE(row, 0);
  EXPECT_EQ(model->data(model->index(row), ConversationListModel::PreviewRole).toString(), "@Alice ping");
  EXPECT_EQ(controller_->sessionsAt(row).first().toMap().value("preview").toString(), "@Alice ping");
  SessionModel untitled = privateWith("t1", "3003", 1, 10);
  untitled.title = "t1";
  untitled.last_message = "@1001 see this";
  EXPECT_EQ(controller_->threadTitleOf(untitled), "@Alice see this");
}

// A draft left in a chat is what its tile previews, until it is sent.
TEST_F(ConversationTileData, ADraftIsPreviewedInPlaceOfTheLastMessage) {
  QHash<QString, QString>& drafts = drafts_;
  controller_ = std::make_unique<ConversationListController>(listDeps());
  SessionModel s = session("d1", 10);
  s.last_message = "the last message";
  list().publishSessions({s});
  controller_->rebuildRows();
  ConversationListModel* model = controller_->model();
  const auto preview = [&] {
    return model->data(model->index(model->indexOfKey("session:d1")), ConversationListModel::PreviewRole).toString();
  };
  EXPECT_EQ(preview(), "the last message");
  drafts.insert("d1", "**half** written");
  controller_->draftsChanged();
  EXPECT_EQ(preview(), "half written");
  EXPECT_TRUE(model->data(model->index(model->indexOfKey("session:d1")), ConversationListModel::HasDraftRole).toBool());
  drafts.remove("d1");
  controller_->draftsChanged();
  EXPECT_EQ(preview(), "the last message");
}

TEST_F(ConversationTileData, PeerNamesAndAvatarsAreFetchedOnceAndRedrawTheTile) {
  dir_.profiles.insert(bob_, "Bobby");
  useDirectory();
  // A private session whose list entry lost its peer: the list asks the
  // back end for its members, then the directory for the peer's profile.
  const QString sid = msg().createSession("private", {alice_, bob_});
  syncAll();
  std::optional<SessionModel> s = list().findSession(sid);
  ASSERT_TRUE(s);
  s->peer_id.clear();
  s->peer_nickname.clear();
  s->peer_username.clear();
  s->title.clear();
  list().publishSessions({*s});
  controller_->rebuildRows();
  ConversationRow row;
  for (const ConversationRow& r : controller_->rows()) {
    if (r.session.session_id == sid) row = r;
  }
  ASSERT_EQ(row.session.session_id, sid);
  EXPECT_EQ(controller_->rowTitleOf(row), i18n("conversations_thread_untitled"));
  EXPECT_EQ(controller_->rowAvatarUrlOf(row), "");

  const int revision = controller_->namesRevision();
  ASSERT_TRUE(waitFor([&] { return controller_->rowTitleOf(row) == "Bobby"; }));
  EXPECT_GT(controller_->namesRevision(), revision);
  EXPECT_EQ(controller_->rowAvatarUrlOf(row), "https://img.example/" + bob_ + ".png");
  // Asked again and again while the rows rebuild, the profile was looked up once.
  EXPECT_EQ(dir_.lookups, QStringList{bob_});
}

TEST_F(ConversationTileData, AgentAvatarsComeFromTheAgentListLoadedOnce) {
  useDirectory();
  list().publishSessions({privateWith("a1", "2002", 2, 10)});
  controller_->rebuildRows();
  const ConversationRow row = controller_->rows().first();
  EXPECT_EQ(controller_->rowAvatarUrlOf(row), "");
  EXPECT_EQ(controller_->rowAvatarUrlOf(row), "");
  EXPECT_EQ(dir_.agentLoads, 1);
  dir_.agentList = {agent("2002", "Helper", " https://img.example/helper.png ")};
  emit dir_.agentsChanged();
  EXPECT_EQ(controller_->rowAvatarUrlOf(row), "https://img.example/helper.png");
}

TEST_F(ConversationTileData, GroupMembersTakeDirectoryNamesAndMarkAgentGroups) {
  dir_.profiles.insert(bob_, "Bobby");
  dir_.agentList = {agent("2002", "Helper", "https://img.example/helper.png")};
  useDirectory();
  const QString g = msg().createSession("group", {alice_, bob_}, "Team");
  syncAll();
  controller_->rebuildRows();
  ASSERT_TRUE(waitFor([&] { return !controller_->sessionMembersOf(g).isEmpty(); }));
  bool sawBob = false;
  for (const MentionMember& m : controller_->sessionMembersOf(g)) {
    if (m.member_id != bob_) continue;
    sawBob = true;
    EXPECT_EQ(m.avatar_url, "https://img.example/" + bob_ + ".png");
  }
  EXPECT_TRUE(sawBob);
  EXPECT_FALSE(controller_->hasAgentMembers(g));

  const MentionMember helper = controller_->memberFromEntry("2002", 2, "");
  EXPECT_EQ(helper.display_name, "Helper");
  EXPECT_EQ(helper.avatar_url, "https://img.example/helper.png");
  controller_->setSessionMembers(g, {helper});
  EXPECT_TRUE(controller_->hasAgentMembers(g));
  // A changed agent list makes the group's entries again.
  emit dir_.agentsChanged();
  EXPECT_FALSE(controller_->hasAgentMembers(g));
}

// A group's members arriving redraw only the tiles that can show them: the
// group's own avatars, and the previews whose mentions may now read as a
// member's name. Every other tile is left alone.
TEST_F(ConversationTileData, GroupMembersArrivingRedrawOnlyTheTilesThatShowThem) {
  SessionModel withMention = session("g2", 30);
  withMention.last_message = "@1001 ping";
  SessionModel plain = session("g3", 20);
  plain.last_message = "nothing to name";
  SessionModel peer = privateWith("p1", "3003", 1, 10);
  peer.last_message = "hello";
  list().publishSessions({session("g1", 40), withMention, plain, peer});
  controller_->rebuildRows();
  ConversationListModel* model = controller_->model();
  ASSERT_EQ(model->count(), 4);
  const auto roleOf = [&](const char* key, int role) {
    return model->data(model->index(model->indexOfKey(key)), role);
  };
  ASSERT_EQ(roleOf("session:g2", ConversationListModel::PreviewRole).toString(), "@1001 ping");

  QSignalSpy redraws(model, &QAbstractItemModel::dataChanged);
  MentionMember alice;
  alice.member_id = "1001";
  alice.member_type = 1;
  alice.display_name = "Alice";
  controller_->setSessionMembers("g1", {alice});
  QHash<QString, QSet<int>> told;  // row key -> roles told
  for (const QList<QVariant>& args : redraws) {
    const QModelIndex from = args.at(0).value<QModelIndex>();
    const QModelIndex to = args.at(1).value<QModelIndex>();
    const QList<int> roles = args.at(2).value<QList<int>>();
    for (int r = from.row(); r <= to.row(); ++r) {
      told[model->at(r).key].unite(QSet<int>(roles.begin(), roles.end()));
    }
  }
  EXPECT_TRUE(told.value("session:g1").contains(ConversationListModel::MembersRole));
  EXPECT_EQ(told.value("session:g2"), QSet<int>{ConversationListModel::PreviewRole});
  EXPECT_FALSE(told.contains("session:g3"));
  EXPECT_EQ(told.size(), 2) << told.keys().join(", ").toStdString();
  // What the told tiles read now.
  const QVariantList members = roleOf("session:g1", ConversationListModel::MembersRole).toList();
  ASSERT_EQ(members.size(), 1);
  EXPECT_EQ(members.first().toMap().value("display_name").toString(), "Alice");
  EXPECT_EQ(roleOf("session:g2", ConversationListModel::PreviewRole).toString(), "@Alice ping");
}

TEST_F(ConversationTileData, TheActiveMarkerFollowsTheAgentsOutput) {
  const QString g = msg().createSession("group", {alice_, bob_}, "Team");
  syncAll();
  controller_->rebuildRows();
  ConversationListModel* model = controller_->model();
  const int row = model->indexOfKey("session:" + g);
  ASSERT_GE(row, 0);
  const auto active = [&] { return model->data(model->index(row), ConversationListModel::IsActiveRole).toBool(); };
  EXPECT_FALSE(active());
  QSignalSpy redraws(model, &QAbstractItemModel::dataChanged);
  im_->features().outputs.set(g, Json::object());
  EXPECT_TRUE(active());
  EXPECT_GT(redraws.count(), 0);
  im_->features().outputs.remove(g);
  EXPECT_FALSE(active());
}

}  // namespace
}  // namespace nolu::testing
