// The voice settings of a voice agent's form, in a real QML scene over an
// editor that holds the values the way the edit page's controller does: the
// voice list (a stored id that is a preset, one that is not, the hand-typed
// entry), the key hidden as typed with the stored key's hint, digits only in
// the limits, the test call's button; and the rules the form's save runs.
#include "SceneTexts.h"
#include "agents/voice/AgentVoiceRules.h"
#include "conversations/PeerChats.h"
#include "core/i18n/Translations.h"
#include "support/QmlWarningCapture.h"
#include "support/QuickItems.h"
#include "support/QuickScene.h"

#include <gtest/gtest.h>
#include <QQuickItem>
#include <QTest>
#include <QVariantList>
#include <QVariantMap>

namespace nolu {
namespace {

// The form's fields import the conversation list's module (its title bar
// button), whose QML comes with its library: a use keeps that library loaded.
[[maybe_unused]] const auto kConversationsLoaded = &openPrivateChatWithPeer;

// The preset value is matched on the trimmed id, letter case included. A label, an empty id or an
// empty preset list all come out as the custom entry's value, so the list has an entry to stand on
// for whatever voice is stored.
TEST(AgentVoiceRules, ThePresetValueTheChecksOfASaveAndTheTestCall) {
  // Id and label differ only in their first letter here, so the lookup of "Verse" below shows that
  // labels are not matched.
  const QList<VoicePreset> presets{{QStringLiteral("alloy"), QStringLiteral("Alloy")},
                                   {QStringLiteral("verse"), QStringLiteral("Verse")}};
  EXPECT_EQ(voicePresetValue(presets, QStringLiteral(" verse ")), QStringLiteral("verse"));
  EXPECT_EQ(voicePresetValue(presets, QStringLiteral("Verse")), QLatin1String(kCustomVoiceValue));
  EXPECT_EQ(voicePresetValue(presets, QString()), QLatin1String(kCustomVoiceValue));
  EXPECT_EQ(voicePresetValue({}, QStringLiteral("alloy")), QLatin1String(kCustomVoiceValue));

  Translations texts;
  struct Case {
    // Filled by position. The last two stand in for each other: an empty fifth value passes in the
    // first case because the sixth holds "ab12", while a blank fifth with an empty sixth is
    // reported as voiceApiKey in the second.
    VoiceSectionFields fields;
    QStringList errors;
  } cases[] = {
      {{4, true, QStringLiteral("m"), QStringLiteral("realtime-1"), QString(), QStringLiteral("ab12")}, {}},
      {{4, true, QStringLiteral("m"), QStringLiteral("realtime-1"), QStringLiteral(" "), QString()},
       {QStringLiteral("voiceApiKey")}},
      {{4, true, QString(), QStringLiteral(" "), QStringLiteral("k"), QString()},
       {QStringLiteral("voiceModel"), QStringLiteral("voiceModelName")}},
      {{4, false, QString(), QStringLiteral("realtime-1"), QStringLiteral("k"), QString()}, {}},
      {{1, true, QString(), QString(), QString(), QString()}, {}},
  };
  // The keys are compared as a list, so an extra error or another order fails too. With false in
  // second place the empty third field passes, and the case that starts with 1 is not checked at
  // all, though its fields are empty.
  for (const Case& c : cases) EXPECT_EQ(voiceSectionErrors(c.fields, texts).keys(), c.errors);

  // All three conditions must hold: the kind 4, the flag, and an id that is more than spaces.
  // Spaces around a real id do no harm.
  EXPECT_TRUE(canStartTestCall(4, true, QStringLiteral(" 42 ")));
  EXPECT_FALSE(canStartTestCall(4, true, QStringLiteral("  ")));
  EXPECT_FALSE(canStartTestCall(4, false, QStringLiteral("42")));
  EXPECT_FALSE(canStartTestCall(1, true, QStringLiteral("42")));
}

// The values as the edit page's controller holds them.
class VoiceEditor : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList voiceModels MEMBER voiceModels NOTIFY changed)
  Q_PROPERTY(bool voiceModelsLoading MEMBER voiceModelsLoading NOTIFY changed)
  Q_PROPERTY(QString selectedVoiceOptionId MEMBER selectedVoiceOptionId NOTIFY changed)
  Q_PROPERTY(QString voiceModelName MEMBER voiceModelName NOTIFY changed)
  Q_PROPERTY(QString voiceId MEMBER voiceId NOTIFY changed)
  Q_PROPERTY(QVariantList voicePresets MEMBER voicePresets NOTIFY changed)
  Q_PROPERTY(QString voiceApiKey MEMBER voiceApiKey NOTIFY changed)
  Q_PROPERTY(QString voiceApiKeyHint MEMBER voiceApiKeyHint NOTIFY changed)
  Q_PROPERTY(QString systemPrompt MEMBER systemPrompt NOTIFY changed)
  Q_PROPERTY(QVariantMap welcomeByLocale MEMBER welcomeByLocale NOTIFY changed)
  Q_PROPERTY(QString maxCallSeconds MEMBER maxCallSeconds NOTIFY changed)
  Q_PROPERTY(QString dailyCallLimit MEMBER dailyCallLimit NOTIFY changed)
  Q_PROPERTY(bool allowVisitor MEMBER allowVisitor NOTIFY changed)
  Q_PROPERTY(bool saving MEMBER saving NOTIFY changed)
  Q_PROPERTY(bool canStartTestCall MEMBER canStartTestCall NOTIFY changed)
  Q_PROPERTY(QVariantMap errors MEMBER errors NOTIFY changed)

 public:
  // Keeps the choice and logs it, but leaves the model name and the presets as they are, so a test
  // that chooses another model still sees the presets it set up.
  Q_INVOKABLE void applyVoiceModelOption(const QString& id) {
    selectedVoiceOptionId = id;
    applied << id;
    Q_EMIT changed();
  }
  Q_INVOKABLE void startTestCall() { ++testCalls; }

  // QML writes to these go through the property system, which emits changed() by itself. A test
  // that assigns a member directly must emit changed() afterwards, or the scene keeps showing the
  // old value.
  QVariantList voiceModels;
  bool voiceModelsLoading = false;
  QString selectedVoiceOptionId;
  QString voiceModelName;
  QString voiceId;
  QVariantList voicePresets;
  QString voiceApiKey;
  QString voiceApiKeyHint;
  QString systemPrompt;
  QVariantMap welcomeByLocale;
  // The limits are text, not numbers, and start at "0"; a test that types into one has to select
  // that digit first to replace it.
  QString maxCallSeconds = QStringLiteral("0");
  QString dailyCallLimit = QStringLiteral("0");
  bool allowVisitor = false;
  bool saving = false;
  bool canStartTestCall = false;
  QVariantMap errors;
  // What the scene called, for the tests to read; these two are no properties, so QML cannot see
  // them.
  QStringList applied;
  int testCalls = 0;

 Q_SIGNALS:
  // Shared by every property: one emit after several assignments makes the bindings read them all
  // again, so the scene sees the new values together.
  void changed();
};

// One entry in the shape that both the model list and the preset list take.
QVariantMap row(const char* id, const char* label) {
  return {{QStringLiteral("id"), QString::fromUtf8(id)}, {QStringLiteral("label"), QString::fromUtf8(label)}};
}

class AgentVoiceSectionScene : public ::testing::Test {
 protected:
  // The editor is filled before any scene exists, so no signal is needed here. Each test calls
  // show() itself and can still change the values before that.
  void SetUp() override {
    test::useSceneStyleAndTexts(texts);
    editor.voiceModels = {row("realtime-mini", "Realtime mini"), row("studio", "Studio voice")};
    editor.selectedVoiceOptionId = QStringLiteral("realtime-mini");
    editor.voiceModelName = QStringLiteral("realtime-mini-1");
    editor.voicePresets = {row("alloy", "Alloy"), row("verse", "Verse")};
    editor.voiceId = QStringLiteral("verse");
    editor.voiceApiKeyHint = QStringLiteral("9f3a");
  }
  // The assertions in here only leave this function, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well.
  void show(QSize size = {720, 1100}) {
    {  // a component that is not ready would crash the creation below
      QQmlEngine probe;
      probe.addImportPath(QStringLiteral("qrc:/"));
      QQmlComponent component(&probe, QUrl(QStringLiteral("qrc:/Nolu/Agents/qml/AgentVoiceSettingsSection.qml")));
      ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    }
    test::showComponent(engine, root, window,
                        QUrl(QStringLiteral("qrc:/Nolu/Agents/qml/AgentVoiceSettingsSection.qml")),
                        {{QStringLiteral("editor"), QVariant::fromValue<QObject*>(&editor)}}, size);
    // A fatal failure inside the helper returns from the helper alone; without this check the next
    // line could use a window that was never made.
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(test::waitForFrame(window.get()));
  }
  // The items go before the window that shows them and the engine that made them. The app-wide
  // translations are cleared last, since texts is a member and dies with the fixture.
  void TearDown() override {
    root.reset();
    window.reset();
    engine.reset();
    Translations::setApp(nullptr);
  }
  QQuickItem* item(const QString& name) const { return test::findItem(root.get(), name); }
  // False both for an item that does not exist and for one that is hidden, itself or through a
  // parent, so a false result does not tell which.
  bool shown(const QString& name) const {
    QQuickItem* i = item(name);
    return i && i->isVisible();
  }
  // Looks at direct children only and gives null when none is a text input; the tests assert on
  // that before using it.
  static QQuickItem* inputOf(QQuickItem* field) {
    for (QQuickItem* child : field->childItems())
      if (child->inherits("QQuickTextInput")) return child;
    return nullptr;
  }
  // Keys go to the window, which hands them to whichever item has the focus, so the right input
  // must be focused first.
  void type(const char* text) {
    for (const char* c = text; *c; ++c) QTest::keyClick(window.get(), *c);
  }
  // Focus is given as if by Tab and stays on the target afterwards, unless the key itself moves
  // it.
  void key(QQuickItem* target, Qt::Key k) {
    target->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window.get(), k);
  }

  Translations texts;
  // Declared before the engine, so it is already listening when the scene loads and its warnings
  // are counted too.
  test::QmlWarningCapture warnings;
  VoiceEditor editor;
  std::unique_ptr<QQmlEngine> engine;
  std::unique_ptr<QQuickItem> root;
  std::unique_ptr<QQuickWindow> window;
};

TEST_F(AgentVoiceSectionScene, AStoredPresetIsChosenAnotherIdIsTypedAndCustomEmptiesTheVoice) {
  ASSERT_NO_FATAL_FAILURE(show());
  QQuickItem* presets = item(QStringLiteral("voice_preset_realtime-mini"));
  ASSERT_NE(presets, nullptr) << "keyed by the model option";
  EXPECT_EQ(presets->property("currentValue").toString(), QStringLiteral("verse"));
  // The entry shows the id first and then the label, in full-width brackets.
  EXPECT_EQ(presets->property("currentText").toString(), QStringLiteral("verse\uFF08Verse\uFF09"));
  EXPECT_FALSE(shown(QStringLiteral("voice_custom_voice_field")));

  // The next entry is the hand-typed one: it empties the voice and shows its field.
  key(presets, Qt::Key_Down);
  // The presets are alloy and verse with the custom entry after them, so one step down from verse
  // reaches it.
  EXPECT_EQ(editor.voiceId, QString());
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown(QStringLiteral("voice_custom_voice_field")); }, 2'000));
  QQuickItem* custom = inputOf(item(QStringLiteral("voice_custom_voice_field")));
  ASSERT_NE(custom, nullptr);
  // The field takes the focus by itself when it appears; the typing below relies on that, as it
  // sends keys to the focused item.
  EXPECT_TRUE(custom->hasActiveFocus());
  EXPECT_EQ(custom->property("placeholderText").toString(), QStringLiteral("alloy"));
  type("my-voice");
  EXPECT_EQ(editor.voiceId, QStringLiteral("my-voice"));
  // Back to a preset fills it again.
  key(presets, Qt::Key_Up);
  // "my-voice" is no preset, so the list stayed on the custom entry while it was typed, and one
  // step up lands on verse again.
  EXPECT_EQ(editor.voiceId, QStringLiteral("verse"));
  EXPECT_FALSE(shown(QStringLiteral("voice_custom_voice_field")));

  // A model without presets: one plain voice field.
  editor.voicePresets.clear();
  Q_EMIT editor.changed();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown(QStringLiteral("voice_custom_voice_field")); }, 2'000));
  EXPECT_FALSE(shown(QStringLiteral("voice_preset_realtime-mini")));
  test::saveSceneShot(window.get(), QStringLiteral("agent-voice-section-720-en"), 2);
  // A QML warning raised at any point of the scene, such as a failed binding, fails the test here.
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

TEST_F(AgentVoiceSectionScene, TheKeyIsHiddenTheLimitsTakeDigitsAndTheTestCallWaitsForASave) {
  ASSERT_NO_FATAL_FAILURE(show());
  QQuickItem* keyInput = inputOf(item(QStringLiteral("voice_api_key_field")));
  ASSERT_NE(keyInput, nullptr);
  EXPECT_EQ(keyInput->property("echoMode").toInt(), 2) << "password echo";
  EXPECT_TRUE(keyInput->property("placeholderText").toString().contains(QStringLiteral("9f3a")))
      << "the stored key's hint, never the key";
  keyInput->forceActiveFocus();
  type("sk-new");
  EXPECT_EQ(editor.voiceApiKey, QStringLiteral("sk-new"));

  QQuickItem* seconds = inputOf(item(QStringLiteral("voice_max_call_seconds_field")));
  ASSERT_NE(seconds, nullptr);
  seconds->forceActiveFocus();
  // Selects the "0" already there, so the typed digits replace it instead of following it.
  QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
  type("12a3");
  // The letter alone is dropped and the digits around it are kept: "12a3" becomes "123".
  EXPECT_EQ(editor.maxCallSeconds, QStringLiteral("123"));

  EXPECT_FALSE(shown(QStringLiteral("voice_test_call_button"))) << "not saved yet";
  // Both values are set before the one signal, so the button appears already unavailable and is
  // never seen ready in between.
  editor.canStartTestCall = true;
  editor.saving = true;
  Q_EMIT editor.changed();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown(QStringLiteral("voice_test_call_button")); }, 2'000));
  QQuickItem* call = item(QStringLiteral("voice_test_call_button"));
  EXPECT_FALSE(call->property("available").toBool()) << "not while a save runs";
  // The button can still take the focus while unavailable, so the key does reach it and has to be
  // ignored there.
  key(call, Qt::Key_Return);
  EXPECT_EQ(editor.testCalls, 0) << "not while a save runs";
  EXPECT_TRUE(call->hasActiveFocus()) << "the wait keeps the keyboard";
  editor.saving = false;
  Q_EMIT editor.changed();
  ASSERT_TRUE(QTest::qWaitFor([&] { return call->property("available").toBool(); }, 2'000));
  key(call, Qt::Key_Return);
  EXPECT_EQ(editor.testCalls, 1);

  // The model list chooses through the editor; an empty catalogue says so.
  QQuickItem* models = item(QStringLiteral("voice_model_field"));
  key(models, Qt::Key_Down);
  // Exactly one entry: the step down from the first model chose "studio", and showing the scene
  // with a model already selected had applied nothing.
  EXPECT_EQ(editor.applied, QStringList{QStringLiteral("studio")});
  // An empty list has two readings. While loading it shows the loading text, and once loading ends
  // with nothing in it, the empty text takes the place of the field.
  editor.voiceModels.clear();
  editor.voiceModelsLoading = true;
  Q_EMIT editor.changed();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown(QStringLiteral("voice_model_loading")); }, 2'000));
  editor.voiceModelsLoading = false;
  Q_EMIT editor.changed();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown(QStringLiteral("voice_model_empty")); }, 2'000));
  EXPECT_FALSE(shown(QStringLiteral("voice_model_field")));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace nolu

#include "AgentVoiceSectionSceneTest.moc"
