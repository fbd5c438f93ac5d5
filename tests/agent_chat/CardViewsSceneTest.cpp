// Every card kind through the one card view, in a real offscreen scene: each
// kind gets its own view with named controls, and the interactive cards act
// as a user drives them by mouse and by keyboard alone (Tab to a choice,
// Space or Enter to pick).
#include "CardSceneFixture.h"
#include "agent_chat/cardviews/AgentQuestionCardState.h"
#include "agent_chat/cardviews/ExecApprovalCardState.h"
#include "core/i18n/SupportedLocale.h"
#include "core/theme/AppTheme.h"
#include "core/theme/Theme.h"
#include "support/AccessibleTree.h"
#include "support/QmlWarningCapture.h"

#include <QSignalSpy>

namespace nolu {
namespace {

using test::cardOf;
using test::jsonCardLink;

// One card of each kind, in kind order.
QList<ChatMessageCard> oneOfEachKind() {
  return {
      cardOf(QStringLiteral("nolu://card/user_profile?user_id=u-7&nickname=Ada+Lovelace&peer_type=1")),
      cardOf(QStringLiteral("nolu://card/conversation?session_id=s-9&session_type=group&title=Design+review")),
      cardOf(jsonCardLink("exec_approval",
                          R"({"approval_id":"ap-1","approval_slug":"run-7","command":"ls -la /tmp","host":"devbox",)"
                          R"("cwd":"/tmp","warning_text":"Lists a shared folder.","expires_in_seconds":120,)"
                          R"("allowed_decisions":["allow-once","allow-always","deny"]})")),
      cardOf(jsonCardLink("exec_status", R"({"status":"finished","summary":"Command finished.","approval_id":"ap-0",)"
                                         R"("host":"devbox","exit_label":"0","command":"make test",)"
                                         R"("detail_text":"All 412 tests passed.\nDone in 38 s."})")),
      cardOf(QStringLiteral("nolu://card/tool_execution?summary_text=Read+README.md&detail_text=120+lines+read")),
      cardOf(jsonCardLink("tool_execution_group", R"({"children":[{"summary_text":"Search the code"},)"
                                                  R"({"summary_text":"Open ChatCard.cpp"},)"
                                                  R"({"summary_text":"Run the tests"}]})")),
      cardOf(jsonCardLink("egg_install_status",
                          R"({"install_id":"egg-1","status":"failed","summary":"The skill could not be installed.",)"
                          R"("step":"download_failed","target_agent_id":"agent-3","error_code":"E_NET",)"
                          R"("error_msg":"The download timed out."})")),
      cardOf(QStringLiteral(
          "nolu://card/agent_status?category=approval&status=success&summary=Approval+recorded.&reference_id=r-5")),
      cardOf(jsonCardLink("agent_question",
                          R"({"request_id":"q-1","questions":[{"header":"Colour","prompt":"Which colour?",)"
                          R"("options":["Red","Green"]},{"header":"Name","prompt":"What should it be called?",)"
                          R"("field_key":"name"}]})")),
      cardOf(
          QStringLiteral("nolu://card/agent_pairing?pairing_code=PAIR-42&instruction_text=Run+this+on+your+machine.")),
      cardOf(QStringLiteral(
          "nolu://card/agent_open_session?card_instance_id=os-1&summary_text=Pick+a+folder+for+this+chat&initial_cwd=/"
          "srv")),
      cardOf(QStringLiteral("nolu://card/call_owner?agent_name=Ada&session_id=s-1")),
      cardOf(QStringLiteral("nolu://card/thinking?content=Reading+the+question.%0AThen+planning+the+answer.")),
      cardOf(QStringLiteral("nolu://card/progress?label=Build&percent=40")),
  };
}

const char* const kViewNames[] = {
    "chat_message_card_user_profile",       "chat_message_card_conversation",
    "chat_message_card_exec_approval",      "chat_message_card_exec_status",
    "chat_message_card_tool_execution",     "chat_message_card_tool_execution_group",
    "chat_message_card_egg_install_status", "chat_message_card_agent_status",
    "chat_message_card_agent_question",     "chat_message_card_agent_pairing",
    "chat_message_card_agent_open_session", "chat_message_card_call_owner",
    "chat_message_card_thinking",           "chat_message_card_progress",
};

class CardViewsScene : public test::CardScene {};

TEST_F(CardViewsScene, EveryKindShowsItsOwnViewWithNamedControlsAt1280And700) {
  test::QmlWarningCapture warnings;
  test::enableAccessibility();
  const QList<ChatMessageCard> cards = oneOfEachKind();
  ASSERT_EQ(cards.size(), 14);
  makeStates(cards, chatHost());
  for (const int width : {1280, 700}) {
    SCOPED_TRACE(width);
    ASSERT_TRUE(showCards(14, width, width == 1280 ? 1500 : 3300));
    for (int i = 0; i < 14; ++i) {
      QQuickItem* view = item(QString::fromLatin1(kViewNames[i]));
      ASSERT_NE(view, nullptr) << kViewNames[i];
      EXPECT_TRUE(view->isVisible()) << kViewNames[i];
      EXPECT_GT(view->height(), 20) << kViewNames[i];
      EXPECT_LE(view->width(), 360.5) << kViewNames[i];
    }
    // Every button, chip and field is named and on the Tab chain.
    const auto tree = test::accessibleTree(window_.get());
    const QStringList faults = test::accessibilityFaults(window_.get(), tree);
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    for (const char* name : {"Allow once", "Always allow", "Deny", "Send answer", "Use this folder", "Copy", "Answer",
                             "Browse folders…"}) {
      EXPECT_NE(test::findNode(tree, QAccessible::Button, QString::fromUtf8(name)), nullptr) << name;
    }
    EXPECT_NE(test::findNode(tree, QAccessible::RadioButton, QStringLiteral("Red")), nullptr);
    shot(QStringLiteral("cards-%1-en").arg(width));
  }
  texts_.setLocale(parseSupportedLocale(QStringLiteral("zh_CN")));
  states_->refreshTexts();
  ASSERT_TRUE(showCards(14, 700, 3300));
  EXPECT_EQ(viewOf(3).value(QStringLiteral("title")).toString(), QStringLiteral("执行审批"));
  shot(QStringLiteral("cards-700-zh"));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace nolu

namespace nolu {
namespace {

QString approvalLink(const QString& extra) {
  return QStringLiteral(
             "nolu://card/exec_approval?approval_id=ap-1&approval_slug=run-7&command=ls+-la&host=devbox"
             "&allowed_decisions=allow-once,allow-always,deny") +
         extra;
}

// Types ASCII text into whatever has the focus, a key at a time.
void typeText(QWindow* window, const QString& text) {
  for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
}

class InteractiveCardScene : public test::CardScene {
 protected:
  QQuickItem* button(const QString& name) {
    QQuickItem* b = item(name);
    EXPECT_NE(b, nullptr) << name.toStdString();
    return b;
  }
  void click(QQuickItem* target) {
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(test::waitForFrame(window_.get()));
    QTest::mouseClick(window_.get(), Qt::LeftButton, {},
                      target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
  }
  bool settle() { return test::waitForFrames(window_.get(), 2); }
};

// Two presses on "Allow once": one decision goes to the chat; the card waits
// in "sending" with its buttons off, and opens again with the error under
// them when the decision's message is refused. Deny and "Always allow" ask
// first; a cancelled question sends nothing.
TEST_F(InteractiveCardScene, AnApprovalSendsOneDecisionPerPressAndOpensAgainWhenItsMessageIsRefused) {
  test::QmlWarningCapture warnings;
  makeStates({test::cardOf(approvalLink(QString()))}, chatHost());
  ASSERT_TRUE(showCards(1, 700));
  QQuickItem* allow = button(QStringLiteral("chat_message_card_exec_approval_allow_once"));
  click(allow);
  click(allow);
  ASSERT_TRUE(settle());
  ASSERT_EQ(actions_.size(), 1u);
  EXPECT_EQ(actions_[0].action.action, QStringLiteral("allow-once"));
  EXPECT_EQ(actions_[0].action.messageId, QStringLiteral("m1"));
  EXPECT_FALSE(allow->isEnabled());
  EXPECT_EQ(viewOf(1).value(QStringLiteral("chip")).toMap().value(QStringLiteral("text")).toString(),
            i18n("chat_message_card_exec_approval_submitting"));

  // The server refused the decision's message: the card takes one again.
  states_->answerSettled(QStringLiteral("answer-1"), false);
  ASSERT_TRUE(settle());
  EXPECT_TRUE(allow->isEnabled());
  QQuickItem* error = item(QStringLiteral("chat_message_card_exec_approval_submit_error"));
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->isVisible());
  EXPECT_EQ(error->property("text").toString(), i18n("chat_message_card_exec_approval_submit_failed"));

  // Deny asks first: backing out sends nothing, going on sends it.
  confirmAnswer_ = false;
  click(button(QStringLiteral("chat_message_card_exec_approval_deny")));
  ASSERT_TRUE(settle());
  EXPECT_EQ(confirms_, 1);
  EXPECT_EQ(actions_.size(), 1u);
  confirmAnswer_ = true;
  click(button(QStringLiteral("chat_message_card_exec_approval_deny")));
  ASSERT_TRUE(settle());
  EXPECT_EQ(confirms_, 2);
  ASSERT_EQ(actions_.size(), 2u);
  EXPECT_EQ(actions_[1].action.action, QStringLiteral("deny"));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// The decision buttons stand on one line under their one caption: the same
// top, height and label line for each, inside the card, in English and in
// Chinese, in a narrow and in a wide window.
TEST_F(InteractiveCardScene, TheDecisionButtonsShareOneLineUnderTheirCaption) {
  const char* const keys[] = {"chat_message_card_exec_approval_allow_once",
                              "chat_message_card_exec_approval_allow_always", "chat_message_card_exec_approval_deny"};
  const auto sceneRect = [](QQuickItem* i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
  const auto labelOf = [](QQuickItem* button) -> QQuickItem* {
    auto* content = button->property("contentItem").value<QQuickItem*>();
    if (!content) return nullptr;
    for (QQuickItem* child : content->childItems())
      if (child->inherits("QQuickText")) return child;
    return nullptr;
  };
  makeStates({test::cardOf(approvalLink(QString()))}, chatHost());
  for (const char* locale : {"en_US", "zh_CN"}) {
    texts_.setLocale(parseSupportedLocale(QString::fromLatin1(locale)));
    states_->refreshTexts();
    for (const int width : {700, 1920}) {
      SCOPED_TRACE(std::string(locale) + " " + std::to_string(width));
      ASSERT_TRUE(showCards(1, width));
      QQuickItem* card = item(QStringLiteral("chat_message_card_exec_approval"));
      QQuickItem* caption = item(QStringLiteral("chat_message_card_exec_approval_recommended"));
      ASSERT_NE(card, nullptr);
      ASSERT_NE(caption, nullptr);
      EXPECT_TRUE(caption->isVisible());
      EXPECT_EQ(caption->property("text").toString(), i18n("chat_message_card_exec_approval_recommended"));
      const QRectF inner = sceneRect(card).adjusted(12, 12, -12, -12);
      const QRectF first = sceneRect(button(QString::fromLatin1(keys[0])));
      QQuickItem* firstLabel = labelOf(button(QString::fromLatin1(keys[0])));
      ASSERT_NE(firstLabel, nullptr);
      const qreal labelLine = sceneRect(firstLabel).center().y();
      EXPECT_LE(sceneRect(caption).bottom(), first.top());
      EXPECT_NEAR(sceneRect(caption).left(), first.left(), 0.5);
      for (const char* key : keys) {
        QQuickItem* b = button(QString::fromLatin1(key));
        ASSERT_NE(b, nullptr);
        const QRectF r = sceneRect(b);
        EXPECT_TRUE(b->isVisible()) << key;
        EXPECT_NEAR(r.top(), first.top(), 0.5) << key;
        EXPECT_NEAR(r.height(), first.height(), 0.5) << key;
        EXPECT_TRUE(inner.contains(r)) << key;
        QQuickItem* label = labelOf(b);
        ASSERT_NE(label, nullptr) << key;
        EXPECT_NEAR(sceneRect(label).center().y(), labelLine, 0.5) << key;
      }
      shot(QStringLiteral("approval-%1-%2").arg(QString::fromLatin1(locale)).arg(width));
    }
  }
}

// The count follows the manual clock: 1.5 s ahead shows 2 s, then 1 s, then
// the expired chip and hint instead of the buttons. Zero seconds is expired
// at once; a card without either field never expires by itself.
TEST_F(InteractiveCardScene, AnApprovalsCountdownExpiresOnTheClock) {
  const qint64 at = clock_.nowMs() + 1500;
  makeStates({test::cardOf(approvalLink(QStringLiteral("&expires_at_ms=%1").arg(at))),
              test::cardOf(approvalLink(QStringLiteral("&expires_in_seconds=0")).replace("ap-1", "ap-2")),
              test::cardOf(approvalLink(QString()).replace("ap-1", "ap-3"))},
             chatHost());
  auto* approval = qobject_cast<ExecApprovalCardState*>(state(1));
  ASSERT_NE(approval, nullptr);
  EXPECT_EQ(approval->remainingSeconds(), 2);
  clock_.advance(1000);
  EXPECT_EQ(approval->remainingSeconds(), 1);
  EXPECT_FALSE(approval->isExpired());
  ASSERT_TRUE(showCards(3, 1280));
  EXPECT_TRUE(item(QStringLiteral("chat_message_card_exec_approval_allow_once"))->isVisible());
  clock_.advance(1000);
  EXPECT_EQ(approval->remainingSeconds(), 0);
  EXPECT_TRUE(approval->isExpired());
  ASSERT_TRUE(settle());
  EXPECT_FALSE(viewOf(1).value(QStringLiteral("showDecisions")).toBool());
  EXPECT_EQ(viewOf(1).value(QStringLiteral("chip")).toMap().value(QStringLiteral("text")).toString(),
            i18n("chat_message_card_exec_approval_expired"));
  EXPECT_FALSE(viewOf(1).value(QStringLiteral("expiredHint")).toString().isEmpty());
  auto* atOnce = qobject_cast<ExecApprovalCardState*>(state(2));
  EXPECT_TRUE(atOnce->isExpired());
  auto* never = qobject_cast<ExecApprovalCardState*>(state(3));
  clock_.advance(3'600'000);
  EXPECT_FALSE(never->isExpired());
  EXPECT_FALSE(never->remainingSeconds().has_value());
  // A press on an expired card sends nothing.
  approval->press(QStringLiteral("allow-once"));
  EXPECT_TRUE(actions_.empty());
}

// The outcome the chat's grouping attaches replaces the buttons: the
// resolution in green with its decision, then the command's run.
TEST_F(InteractiveCardScene, AnApprovalShowsItsOutcomeOnceTheAgentReports) {
  ChatMessageCard card = test::cardOf(approvalLink(QString()));
  makeStates({card}, chatHost());
  card.data["resolutionStatus"] = Json{{"status", "resolved-allow-once"},
                                       {"summary", "Command allowed once."},
                                       {"decision", "allow-once"},
                                       {"resolved_by_id", "u-1"}};
  states_->sync({{QStringLiteral("m1"), card, false}});
  QVariantMap view = viewOf(1);
  EXPECT_FALSE(view.value(QStringLiteral("showDecisions")).toBool());
  EXPECT_EQ(view.value(QStringLiteral("chip")).toMap().value(QStringLiteral("tone")).toString(),
            QStringLiteral("success"));
  const QVariantList lines = view.value(QStringLiteral("resolution")).toMap().value(QStringLiteral("lines")).toList();
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines[0].toMap().value(QStringLiteral("text")).toString(),
            i18n("chat_message_card_exec_status_resolved_allow_once"));
  card.data["executionStatus"] = Json{{"status", "running"}, {"summary", "Running ls."}};
  states_->sync({{QStringLiteral("m1"), card, false}});
  EXPECT_EQ(viewOf(1).value(QStringLiteral("chip")).toMap().value(QStringLiteral("tone")).toString(),
            QStringLiteral("running"));
  // The orange chip's label reads on the chip, over the card, over the page.
  for (const ThemeBrightness brightness : {ThemeBrightness::Light, ThemeBrightness::Dark}) {
    AppThemeState::instance().setBrightness(brightness);
    ASSERT_TRUE(showCards(1, 700, 600));
    QQuickItem* chip = item(QStringLiteral("chat_message_card_exec_approval_status"));
    QQuickItem* frame = item(QStringLiteral("chat_message_card_exec_approval"));
    ASSERT_TRUE(chip && frame && !chip->childItems().isEmpty());
    const QColor under = Theme::over(chip->property("color").value<QColor>(),
                                     Theme::over(frame->property("color").value<QColor>(), Theme().pageBackground()));
    EXPECT_GE(Theme::contrastRatio(chip->childItems().first()->property("color").value<QColor>(), under), 4.5)
        << (brightness == ThemeBrightness::Dark ? "dark" : "light");
  }
  AppThemeState::instance().setBrightness(ThemeBrightness::Light);
  // An unavailable approval reads as expired, not as "unavailable".
  card.data.erase("executionStatus");
  card.data["resolutionStatus"] = Json{{"status", "approval-unavailable"}, {"summary", "Gone."}};
  states_->sync({{QStringLiteral("m1"), card, false}});
  EXPECT_EQ(viewOf(1).value(QStringLiteral("chip")).toMap().value(QStringLiteral("text")).toString(),
            i18n("chat_message_card_exec_approval_expired"));
}

}  // namespace
}  // namespace nolu

namespace nolu {
namespace {

const char* kTwoQuestions =
    R"({"request_id":"q-1","questions":[{"header":"Colour","prompt":"Which colour?","options":["Red","Green"]},)"
    R"({"header":"Name","prompt":"What should it be called?","field_key":"name"}]})";

class QuestionCardScene : public InteractiveCardScene {
 protected:
  AgentQuestionCardState* question() const { return qobject_cast<AgentQuestionCardState*>(state(1)); }
  // Types into the input of the question at `index` as a user does.
  void typeInto(int index, const QString& text) {
    QQuickItem* input = item(QStringLiteral("chat_message_card_agent_question_input_%1").arg(index));
    ASSERT_NE(input, nullptr);
    click(input);
    ASSERT_TRUE(QTest::qWaitFor([&] { return input->hasActiveFocus(); }, 2000));
    typeText(window_.get(), text);
  }
};

// Two questions: a chip fills the first input, typing the second; the reply
// link keys the answers by field key, else by index. A blank answer sends
// nothing and says why. Once sent, the card shows the answer as pending
// until the chat attaches the reply and the agent's verdict; a verdict other
// than success opens it again with the typed texts in place.
TEST_F(QuestionCardScene, TwoQuestionsSendTheReplyLinkAndAVerdictOtherThanSuccessReopens) {
  test::QmlWarningCapture warnings;
  ChatMessageCard card = test::cardOf(test::jsonCardLink("agent_question", kTwoQuestions));
  makeStates({card}, chatHost());
  ASSERT_TRUE(showCards(1, 700));
  click(item(QStringLiteral("chat_message_card_agent_question_submit")));
  ASSERT_TRUE(settle());
  EXPECT_TRUE(actions_.empty());
  EXPECT_EQ(question()->errorText(), i18n("chat_message_card_agent_question_submit_invalid"));

  const QList<QQuickItem*> red = items([](QQuickItem* i) {
    return i->objectName().startsWith(QStringLiteral("chat_message_card_agent_question_option_1_")) &&
           i->property("text").toString() == QStringLiteral("Red");
  });
  ASSERT_EQ(red.size(), 1);
  click(red.first());
  ASSERT_TRUE(settle());
  EXPECT_EQ(question()->answerText(1), QStringLiteral("Red"));
  EXPECT_EQ(item(QStringLiteral("chat_message_card_agent_question_input_1"))->property("text").toString(),
            QStringLiteral("Red"));
  typeInto(2, QStringLiteral("Blue bird"));
  click(item(QStringLiteral("chat_message_card_agent_question_submit")));
  ASSERT_TRUE(settle());
  ASSERT_EQ(actions_.size(), 1u);
  EXPECT_EQ(actions_[0].action.action,
            QStringLiteral("nolu://card/agent_question_reply?d=%7B%22request_id%22%3A%22q-1%22%2C%22response%22%3A%7B"
                           "%22type%22%3A%22map%22%2C%22entries%22%3A%5B%7B%22key%22%3A%221%22%2C%22value%22%3A%22Red"
                           "%22%7D%2C%7B%22key%22%3A%22name%22%2C%22value%22%3A%22Blue+bird%22%7D%5D%7D%7D"));
  QVariantMap view = viewOf(1);
  EXPECT_EQ(view.value(QStringLiteral("pending")).toString(), i18n("chat_message_card_agent_question_submitting"));
  EXPECT_EQ(view.value(QStringLiteral("answered")).toString(),
            i18n("chat_message_card_agent_question_answered").arg(QStringLiteral("Colour: Red\nName: Blue bird")));
  EXPECT_FALSE(view.value(QStringLiteral("showSubmit")).toBool());

  // The reply reached the window and the agent said no: the card opens
  // again, the typed texts kept.
  card.data["submitted_answer"] = "Colour: Red\nName: Blue bird";
  card.data["statusCard"] =
      Json{{"category", "question"}, {"status", "error"}, {"summary", "Try another name."}, {"reference_id", "q-1"}};
  states_->sync({{QStringLiteral("m1"), card, false}});
  ASSERT_TRUE(settle());
  view = viewOf(1);
  EXPECT_TRUE(view.value(QStringLiteral("pending")).toString().isEmpty());
  EXPECT_EQ(view.value(QStringLiteral("result")).toMap().value(QStringLiteral("tone")).toString(),
            QStringLiteral("error"));
  EXPECT_TRUE(view.value(QStringLiteral("showSubmit")).toBool());
  EXPECT_EQ(question()->answerText(2), QStringLiteral("Blue bird"));
  // With success it closes for good.
  card.data["statusCard"]["status"] = "success";
  states_->sync({{QStringLiteral("m1"), card, false}});
  EXPECT_FALSE(viewOf(1).value(QStringLiteral("showSubmit")).toBool());
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// A refused reply message opens the card again (the reply never reached the
// agent); an ignored action only ends the busy state.
TEST_F(QuestionCardScene, ARefusedReplyLeavesTheCardAnswerable) {
  makeStates(
      {test::cardOf(QStringLiteral(
          "nolu://card/agent_question?d=%7B%22request_id%22%3A%22q-2%22%2C%22questions%22%3A%5B%7B%22header%22"
          "%3A%22Go%22%2C%22prompt%22%3A%22Go%20on%3F%22%2C%22options%22%3A%5B%22Yes%22%2C%22No%22%5D%7D%5D%7D"))},
      chatHost());
  question()->submitQuickReply(QStringLiteral("No"));
  ASSERT_EQ(actions_.size(), 1u);
  EXPECT_EQ(actions_[0].action.action,
            QStringLiteral("nolu://card/agent_question_reply?d=%7B%22request_id%22%3A%22q-2%22%2C%22response%22%3A%7B"
                           "%22type%22%3A%22single%22%2C%22value%22%3A%22No%22%7D%7D"));
  EXPECT_TRUE(question()->locallySubmitted());
  EXPECT_EQ(question()->answerText(1), QStringLiteral("No"));
  states_->answerSettled(QStringLiteral("answer-1"), false);
  EXPECT_FALSE(question()->locallySubmitted());
  EXPECT_TRUE(question()->isInteractive());
  EXPECT_EQ(question()->errorText(), i18n("chat_message_card_agent_question_submit_failed"));
  next_ = {ChatMessageCardActionStatus::ignored, {}};
  question()->submitQuickReply(QStringLiteral("Yes"));
  EXPECT_FALSE(question()->busy());
  EXPECT_FALSE(question()->locallySubmitted());
}

// 65 s ahead reads 01:05 and counts down each second, in the error colour
// from 60 s, and expired at 0 with the answer controls off.
TEST_F(QuestionCardScene, TheQuestionsCountdownFollowsTheManualClock) {
  const qint64 at = clock_.nowMs() + 65'000;
  const QString json =
      QStringLiteral(R"({"request_id":"q-3","expires_at":%1,"questions":[{"header":"H","prompt":"P"}]})").arg(at);
  makeStates({test::cardOf(test::jsonCardLink("agent_question", json.toUtf8().constData()))}, chatHost());
  const auto expiry = [&] { return viewOf(1).value(QStringLiteral("expiry")).toMap(); };
  EXPECT_EQ(expiry().value(QStringLiteral("text")).toString(),
            i18n("chat_message_card_agent_question_countdown").arg(QStringLiteral("01:05")));
  EXPECT_FALSE(expiry().value(QStringLiteral("urgent")).toBool());
  clock_.advance(5000);
  EXPECT_EQ(expiry().value(QStringLiteral("text")).toString(),
            i18n("chat_message_card_agent_question_countdown").arg(QStringLiteral("01:00")));
  EXPECT_TRUE(expiry().value(QStringLiteral("urgent")).toBool());
  clock_.advance(60'000);
  EXPECT_TRUE(expiry().value(QStringLiteral("expired")).toBool());
  EXPECT_TRUE(viewOf(1).value(QStringLiteral("locked")).toBool());
  question()->setAnswerText(1, QStringLiteral("late"));
  question()->submitForm();
  EXPECT_TRUE(actions_.empty());
}

// The card is the user's: a web task opens only through the chat's checked
// opener, and a refused opening says so under the card.
TEST_F(QuestionCardScene, AWebTaskOpensThroughTheCheckedOpenerAndAnswersDoneOrCancel) {
  makeStates(
      {test::cardOf(test::jsonCardLink(
          "agent_question", R"({"request_id":"q-4","mode":"url","url":"https://example.com/form","questions":[]})"))},
      chatHost());
  openOk_ = false;
  question()->openUrl();
  ASSERT_EQ(urls_, QStringList{QStringLiteral("https://example.com/form")});
  EXPECT_EQ(question()->errorText(), i18n("chat_message_card_agent_question_open_url_failed"));
  question()->acceptViaUrl();
  ASSERT_EQ(actions_.size(), 1u);
  EXPECT_EQ(actions_[0].action.action,
            QStringLiteral(
                "nolu://card/agent_question_reply?d=%7B%22request_id%22%3A%22q-4%22%2C%22action%22%3A%22accept%22%7D"));
  EXPECT_EQ(viewOf(1).value(QStringLiteral("answered")).toString(),
            i18n("chat_message_card_agent_question_answered").arg(i18n("common_done")));
}

class OpenSessionCardScene : public InteractiveCardScene {
 protected:
  AgentOpenSessionCardState* open() const { return qobject_cast<AgentOpenSessionCardState*>(state(1)); }
};

// Browse fills the path; submit sends the open-session link naming the card;
// the card shows the path as pending until the agent's verdict. A refused
// link brings the path back to be sent again, and what was typed survives
// the card being made again.
TEST_F(OpenSessionCardScene, TheFolderGoesOutAsTheOpenSessionLinkAndARefusalLeavesItAnswerable) {
  test::QmlWarningCapture warnings;
  const ChatMessageCard card = test::cardOf(QStringLiteral(
      "nolu://card/agent_open_session?card_instance_id=os-1&summary_text=Pick+a+folder&initial_cwd=/srv"));
  makeStates({card}, chatHost());
  ASSERT_TRUE(showCards(1, 700));
  browsed_ = QStringLiteral("  /home/ada/my work  ");
  click(item(QStringLiteral("chat_message_card_agent_open_session_browse")));
  ASSERT_TRUE(settle());
  EXPECT_EQ(item(QStringLiteral("chat_message_card_agent_open_session_input"))->property("text").toString(),
            QStringLiteral("/home/ada/my work"));
  click(item(QStringLiteral("chat_message_card_agent_open_session_submit")));
  ASSERT_TRUE(settle());
  ASSERT_EQ(actions_.size(), 1u);
  EXPECT_EQ(actions_[0].action.action,
            QStringLiteral("nolu://open/session?cwd=%2Fhome%2Fada%2Fmy+work&card_instance_id=os-1"));
  EXPECT_EQ(viewOf(1).value(QStringLiteral("submitted")).toString(),
            i18n("chat_message_card_agent_open_session_submitted").arg(QStringLiteral("/home/ada/my work")));
  EXPECT_FALSE(viewOf(1).value(QStringLiteral("pending")).toString().isEmpty());
  EXPECT_TRUE(drafts_.draftOf(QStringLiteral("os-1")).isEmpty()) << "a sent path is no draft";

  states_->answerSettled(QStringLiteral("answer-1"), false);
  ASSERT_TRUE(settle());
  EXPECT_TRUE(viewOf(1).value(QStringLiteral("showInput")).toBool());
  EXPECT_EQ(open()->errorText(), i18n("chat_message_card_agent_open_session_submit_failed"));
  EXPECT_EQ(drafts_.draftOf(QStringLiteral("os-1")), QStringLiteral("/home/ada/my work"));
  // The card goes (its message left the window) and comes back: the draft.
  states_->sync({});
  states_->sync({{QStringLiteral("m1"), card, false}});
  EXPECT_EQ(open()->pathText(), QStringLiteral("/home/ada/my work"));
  // A path of blanks says what is missing and sends nothing.
  open()->editPath(QStringLiteral("   "));
  open()->submit();
  EXPECT_EQ(open()->errorText(), i18n("chat_message_card_agent_open_session_submit_invalid"));
  EXPECT_EQ(actions_.size(), 1u);
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// A verdict of success shows only the bound path and the verdict; another
// verdict brings the input back below it.
TEST_F(OpenSessionCardScene, TheAgentsVerdictClosesOrReopensTheCard) {
  ChatMessageCard card =
      test::cardOf(QStringLiteral("nolu://card/agent_open_session?card_instance_id=os-2&initial_cwd=/a"));
  card.data["submitted_path"] = "/a";
  card.data["statusCard"] = Json{{"category", "session"}, {"status", "success"}, {"summary", "Directory bound."}};
  makeStates({card}, chatHost());
  EXPECT_FALSE(viewOf(1).value(QStringLiteral("showInput")).toBool());
  EXPECT_EQ(viewOf(1).value(QStringLiteral("result")).toMap().value(QStringLiteral("tone")).toString(),
            QStringLiteral("success"));
  card.data["statusCard"]["status"] = "error";
  states_->sync({{QStringLiteral("m1"), card, false}});
  EXPECT_TRUE(viewOf(1).value(QStringLiteral("showInput")).toBool());
  EXPECT_EQ(viewOf(1).value(QStringLiteral("result")).toMap().value(QStringLiteral("tone")).toString(),
            QStringLiteral("error"));
}

// A list item made again for a row, or reused for another row, finds each
// message's own card state: what one card's user typed never shows on
// another, and stays while the message is in the window.
TEST_F(QuestionCardScene, EachMessagesCardKeepsItsOwnStateAcrossRebuilds) {
  const ChatMessageCard a = test::cardOf(test::jsonCardLink("agent_question", kTwoQuestions));
  const ChatMessageCard b = test::cardOf(test::jsonCardLink("agent_question", kTwoQuestions).replace("q-1", "q-9"));
  makeStates({a, b}, chatHost());
  auto* first = qobject_cast<AgentQuestionCardState*>(state(1));
  first->setAnswerText(2, QStringLiteral("typed in one"));
  // The window changed around them (a new message above, the same cards).
  states_->sync({{QStringLiteral("m0"), test::cardOf(QStringLiteral("nolu://card/thinking?content=x")), false},
                 {QStringLiteral("m1"), a, false},
                 {QStringLiteral("m2"), b, false}});
  EXPECT_EQ(state(1), first);
  EXPECT_EQ(first->answerText(2), QStringLiteral("typed in one"));
  EXPECT_TRUE(qobject_cast<AgentQuestionCardState*>(state(2))->answerText(2).isEmpty());
  // Shown again by a fresh view: the input reads the kept text.
  ASSERT_TRUE(showCards(2, 1280));
  const QList<QQuickItem*> inputs = items(
      [](QQuickItem* i) { return i->objectName() == QStringLiteral("chat_message_card_agent_question_input_2"); });
  ASSERT_EQ(inputs.size(), 2);
  QStringList texts{inputs[0]->property("text").toString(), inputs[1]->property("text").toString()};
  texts.sort();
  EXPECT_EQ(texts, (QStringList{QString(), QStringLiteral("typed in one")}));
}

// Keyboard alone: Tab reaches each choice in order, Space picks a chip or
// presses a button, Enter presses one, and the card's input takes typing.
TEST_F(InteractiveCardScene, EveryCardIsUsableByKeyboardAlone) {
  test::QmlWarningCapture warnings;
  makeStates({test::cardOf(approvalLink(QString())), test::cardOf(test::jsonCardLink("agent_question", kTwoQuestions)),
              test::cardOf(QStringLiteral("nolu://card/agent_open_session?card_instance_id=os-3&initial_cwd=/srv"))},
             chatHost());
  ASSERT_TRUE(showCards(3, 1280));
  root_->forceActiveFocus();
  const auto focused = [&] { return window_->activeFocusItem(); };
  const auto tabTo = [&](const QString& name) {
    for (int i = 0; i < 30; ++i) {
      QTest::keyClick(window_.get(), Qt::Key_Tab);
      if (focused() && focused()->objectName() == name) return true;
    }
    return false;
  };
  ASSERT_TRUE(tabTo(QStringLiteral("chat_message_card_exec_approval_allow_once")));
  QTest::keyClick(window_.get(), Qt::Key_Space);
  ASSERT_TRUE(settle());
  ASSERT_EQ(actions_.size(), 1u);
  EXPECT_EQ(actions_[0].action.action, QStringLiteral("allow-once"));

  ASSERT_TRUE(tabTo(QStringLiteral("chat_message_card_agent_question_input_1")));
  typeText(window_.get(), QStringLiteral("Green"));
  EXPECT_EQ(qobject_cast<AgentQuestionCardState*>(state(2))->answerText(1), QStringLiteral("Green"));
  // Escape leaves the input; Tab goes on from where it was.
  QTest::keyClick(window_.get(), Qt::Key_Escape);
  EXPECT_NE(focused() ? focused()->objectName() : QString(),
            QStringLiteral("chat_message_card_agent_question_input_1"));
  ASSERT_TRUE(tabTo(QStringLiteral("chat_message_card_agent_question_input_2")));
  typeText(window_.get(), QStringLiteral("Leaf"));
  ASSERT_TRUE(tabTo(QStringLiteral("chat_message_card_agent_question_submit")));
  QTest::keyClick(window_.get(), Qt::Key_Return);
  ASSERT_TRUE(settle());
  ASSERT_EQ(actions_.size(), 2u);
  EXPECT_TRUE(actions_[1].action.action.startsWith(QStringLiteral("nolu://card/agent_question_reply?d=")));

  ASSERT_TRUE(tabTo(QStringLiteral("chat_message_card_agent_open_session_submit")));
  QTest::keyClick(window_.get(), Qt::Key_Space);
  ASSERT_TRUE(settle());
  ASSERT_EQ(actions_.size(), 3u);
  EXPECT_EQ(actions_[2].action.action, QStringLiteral("nolu://open/session?cwd=%2Fsrv&card_instance_id=os-3"));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace nolu
