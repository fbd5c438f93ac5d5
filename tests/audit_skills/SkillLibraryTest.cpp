// The account's skill library against the development back end: the list,
// a skill's content by its id (one path segment, whatever the id holds),
// create, edit and delete kept across a restart of the back end, and how
// skill records read.
#include "DevServer.h"
#include "DevSkills.h"
#include "audit_skills/skills/SkillLibraryController.h"
#include "core/Clock.h"
#include "core/i18n/AppTranslations.h"
#include "core/i18n/Translations.h"
#include "im/SignedInClient.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace nolu {
namespace {

constexpr int kLibraryWaitMs = 10'000;

class SkillLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    texts.setTables(loadTranslations());
    texts.setLocale(fallbackLocale());
    Translations::setApp(&texts);
    ASSERT_TRUE(folder.isValid());
    start();
  }
  void TearDown() override {
    controller.reset();
    server.reset();
    Translations::setApp(nullptr);
  }
  // The back end on its kept state, and a fresh library signed in to it.
  void start() {
    controller.reset();
    server.reset();
    dev::DevServer::Settings settings;
    settings.userName = QStringLiteral("alice");
    settings.password = QStringLiteral("alice pass");
    settings.stateFolder = folder.path();
    server = std::make_unique<dev::DevServer>(settings);
    ASSERT_TRUE(server->start());
    const Json grant = Json::parse(server->issueSessionFor(QStringLiteral("alice")).toStdString());
    const QString token = QString::fromStdString(grant["access_token"].get<std::string>());
    controller = std::make_unique<SkillLibraryController>(
        clock, [this](QString, QString, QString, QString) -> QCoro::Task<bool> {
          ++asked;
          co_return confirmAnswer;
        });
    controller->httpClient()->setBaseUrl(server->baseUrl());
    controller->httpClient()->addInterceptor(test::bearerAuth([token] { return token; }));
  }
  QStringList names() const {
    QStringList out;
    for (const SkillRecord& s : controller->skills()) out << s.name;
    return out;
  }
  SkillEditorState* openEditor(int index) {
    controller->closeEditor();
    controller->openEditor(index);
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller->editor() != nullptr; }, kLibraryWaitMs));
    return qobject_cast<SkillEditorState*>(controller->editor());
  }

  Translations texts;
  QTemporaryDir folder;
  SystemClock clock;
  std::unique_ptr<dev::DevServer> server;
  std::unique_ptr<SkillLibraryController> controller;
  int asked = 0;
  bool confirmAnswer = true;
};

// The built-in skill's id holds a slash; the list leaves its content out, so
// opening it fetches the content under the id as one encoded segment.
TEST_F(SkillLibrary, ABuiltInSkillWhoseIdHoldsASlashOpensReadOnlyWithItsContent) {
  ASSERT_TRUE(QCoro::waitFor(controller->fetchSkills()));
  ASSERT_EQ(names(), QStringList{QStringLiteral("Commit message")});
  EXPECT_TRUE(controller->skills().front().content.isEmpty());
  EXPECT_EQ(controller->skills().front().version, 3);
  SkillEditorState* editor = openEditor(0);
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->readOnly());
  EXPECT_TRUE(editor->content().startsWith(QStringLiteral("Write the subject"))) << editor->content().toStdString();
  EXPECT_EQ(skillPath(QStringLiteral("builtin/commit message"), "/content"),
            QStringLiteral("/skills/builtin%2Fcommit%20message/content"));
  // Nor can it be deleted.
  controller->deleteAt(0);
  EXPECT_EQ(asked, 0);
}

TEST_F(SkillLibrary, CreatedEditedAndDeletedSkillsAreKeptAcrossARestart) {
  ASSERT_TRUE(QCoro::waitFor(controller->fetchSkills()));
  SkillEditorState* editor = openEditor(-1);
  QSignalSpy saved(editor, &SkillEditorState::saved);
  // A blank name or content sends nothing.
  editor->save(QStringLiteral("   "), QStringLiteral("text"));
  editor->save(QStringLiteral("Tone"), QStringLiteral(" \n "));
  EXPECT_FALSE(editor->saving());
  editor->save(QStringLiteral("  Tone "), QStringLiteral("  Be brief.\n"));
  EXPECT_TRUE(editor->saving());
  ASSERT_TRUE(saved.wait(kLibraryWaitMs));
  EXPECT_EQ(names(), (QStringList{"Commit message", "Tone"}));
  const SkillRecord made = controller->skills().back();
  EXPECT_EQ(made.id, QStringLiteral("skill/1"));
  EXPECT_EQ(made.version, 1);
  ASSERT_EQ(server->skillLibrary()->skillsOf(server->startUserId()).back().content, QStringLiteral("  Be brief.\n"));

  // Edited under its id (a slash in it too), then the back end restarts.
  editor = openEditor(1);
  EXPECT_EQ(editor->content(), QStringLiteral("  Be brief.\n"));
  QSignalSpy edited(editor, &SkillEditorState::saved);
  editor->save(QStringLiteral("Tone of voice"), QStringLiteral("Be brief and kind."));
  ASSERT_TRUE(edited.wait(kLibraryWaitMs));
  start();
  ASSERT_TRUE(QCoro::waitFor(controller->fetchSkills()));
  EXPECT_EQ(names(), (QStringList{"Commit message", "Tone of voice"}));
  EXPECT_EQ(controller->skills().back().version, 2);

  // Deleted after asking; a declined question keeps it.
  confirmAnswer = false;
  controller->deleteAt(1);
  EXPECT_EQ(asked, 1);
  confirmAnswer = true;
  controller->deleteAt(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller->skills().size() == 1; }, kLibraryWaitMs));
  start();
  ASSERT_TRUE(QCoro::waitFor(controller->fetchSkills()));
  EXPECT_EQ(names(), QStringList{QStringLiteral("Commit message")});
}

// A change the back end refuses (here: a built-in skill) is a failure the
// editor reports, not a saved skill.
TEST_F(SkillLibrary, ARefusedChangeIsAFailureAndTheListStaysAsItWas) {
  ASSERT_TRUE(QCoro::waitFor(controller->fetchSkills()));
  EXPECT_FALSE(QCoro::waitFor(
      controller->updateSkill(QStringLiteral("builtin/commit-message"), QStringLiteral("Mine"), QStringLiteral("x"))));
  EXPECT_FALSE(QCoro::waitFor(controller->deleteSkill(QStringLiteral("no such skill"))));
  EXPECT_EQ(names(), QStringList{QStringLiteral("Commit message")});
}

TEST(SkillRecordReading, VersionsIdsAndOwnersReadLeniently) {
  struct Case {
    const char* json;
    const char* id;
    qint64 version;
    bool builtIn;
  };
  const Case cases[] = {
      {R"({"id":"a","version":7,"owner_id":"0"})", "a", 7, true},
      {R"({"id":12,"version":"7","owner_id":5})", "12", 7, false},
      {R"({"id":"b"})", "b", 1, false},
      {R"({"id":"c","version":"seven"})", "c", 1, false},
      {R"({"version":null})", "", 1, false},
  };
  for (const Case& c : cases) {
    const SkillRecord r = skillRecordOf(Json::parse(c.json));
    EXPECT_EQ(r.id, QString::fromLatin1(c.id)) << c.json;
    EXPECT_EQ(r.version, c.version) << c.json;
    EXPECT_EQ(r.builtIn(), c.builtIn) << c.json;
  }
}

}  // namespace
}  // namespace nolu
