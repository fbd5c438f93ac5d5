/*
 * Checks the enumeration helpers from three sides: against Qt's meta-object data, against literals
 * written out here, and from QML. The typed suite takes each listed enumeration through position,
 * name and text form and back. That alone would still pass after two members swapped places, so
 * the plain tests pin member order for the enumerations where it matters. The rest cover parsing
 * with a fallback, tab numbers out of range, and the same values read by a QML engine.
 */
#include "core/AppEnums.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <QQmlComponent>
#include <QQmlEngine>

using namespace nolu;

namespace {

// Walks enumMembers() in the order it returns them, so the list shows both which members exist and
// where they stand.
template <typename E>
QStringList memberNames() {
  QStringList names;
  for (E member : enumMembers<E>()) names << enumMemberName(member);
  return names;
}

}  // namespace

// Every enumeration: the text form is "Name.member", parsing the member name
// gives the member back, and positions run 0..count-1 in declaration order.
template <typename E>
class EnumRoundTripTest : public ::testing::Test {};

using AllEnums = ::testing::Types<
    HomeTab, ChatFontSizeLevel, DeepLinkScanStatus, LinkVerdictLevel, TokenRefreshStatus, AccountSwitchOutcome,
    PhoneFlowMode, LoginEntryMode, AppRegion, ImConnectionStage, ChatForwardDispatchMode, ChatKeyboardPlatformKind,
    ChatManagedInputKind, ChatManagedInputRevealMode, ChatManagedInputRestoreMode, ChatViewportIntentType,
    ChatMessageAction, ChatAttachmentType, ChatAttachmentSourceAction, ChatMarkdownNodeType, ChatMarkdownFeature,
    ChatMarkdownSegmentType, ChatMarkdownValidationSeverity, ChatMarkdownRenderMode, ChatMessageCardType,
    ChatMessageCardActionStatus, ChatAgentInteractionResultTone, AgentSaveButtonState, QuickOnboardStep,
    AgentEditorResult, FriendQrResolveErrorType, GroupQrErrorType, ContactQuickAction, ReportTargetType, CallState,
    DelegationMode, CallMode, ConnectingPhase, ChatMermaidFlowDirection, ChatMermaidNodeShape, ChatMermaidEdgeStyle,
    ChatMermaidSequenceMessageStyle, ChatMermaidSequenceNotePosition, ChatMermaidSequenceGroupKind,
    ChatMermaidStateNodeKind, ChatMermaidClassRelationType, ChatMermaidErCardinality, ChatMermaidRadarGraticule,
    ChatMermaidRequirementKind, NoluRelayToggleResult, NoluApplyRelayCredentialResult, ConnectorUpgradeOutcome,
    InstallMethod, SkillSyncState, LibrarySkillScopeState, TextDocumentEncoding, TextDocumentSource,
    RemoteFileSelectionMode, RemoteFilePickTarget, RemoteFileSortMode, ChatBackgroundUploadResult>;
// Makes a separate suite of each type in the list, so adding an enumeration there is enough to
// have it checked below.
TYPED_TEST_SUITE(EnumRoundTripTest, AllEnums);

// Expectations come from the loop index and Qt's own enumeration name, not from a second call to
// the helper under test, so an error shared by both directions has less room to hide.
TYPED_TEST(EnumRoundTripTest, TextFormAndNameParsingRoundTrip) {
  using E = TypeParam;
  // QMetaEnum::fromType compiles only for enumerations registered with Qt's meta-object system, so
  // an unregistered one in the list breaks the build instead of a test.
  const QString enumName = QString::fromLatin1(QMetaEnum::fromType<E>().enumName());
  const std::vector<E> members = enumMembers<E>();
  // Fatal on purpose: with no members the loop below would run zero times and the test would pass
  // without checking anything.
  ASSERT_GT(members.size(), 0u);
  ASSERT_EQ(int(members.size()), enumCount<E>());
  for (size_t i = 0; i < members.size(); ++i) {
    const E member = members[i];
    EXPECT_EQ(enumPosition(member), int(i)) << "members are numbered in declaration order";
    EXPECT_EQ(enumFromPosition<E>(int(i)), std::optional<E>(member));
    const QString name = enumMemberName(member);
    EXPECT_FALSE(name.isEmpty());
    // The lower-case first letter also gives the upper-case check below its force: toUpper() is
    // then sure to change the name, as "small" becomes "SMALL".
    EXPECT_TRUE(name[0].isLower()) << name.toStdString();
    EXPECT_EQ(enumText(member), enumName + QLatin1Char('.') + name);
    EXPECT_EQ(enumFromName<E>(name), std::optional<E>(member));
    EXPECT_EQ(enumFromName<E>(name.toUpper()), std::nullopt) << "names compare exactly";
    EXPECT_EQ(enumFromName<E>(enumText(member)), std::nullopt) << "the text form is not a member name";
  }
  // One step past either end gives no value, not a clamped or wrapped one. With three members, 0
  // to 2 are valid and both -1 and 3 yield nullopt.
  EXPECT_EQ(enumFromPosition<E>(-1), std::nullopt);
  EXPECT_EQ(enumFromPosition<E>(int(members.size())), std::nullopt);
}

// Inserting, removing, renaming or moving a member of these enumerations fails here, and the
// expected string must then be changed knowingly, together with the code that relies on the
// positions.
TEST(EnumTest, OrderedEnumerationsKeepTheirPositions) {
  // Positions of these are compared or used to pick a view, so the order is
  // part of their meaning.
  const std::pair<QStringList, const char*> cases[] = {
      {memberNames<HomeTab>(), "conversations agents eggsPond contacts settings system"},
      {memberNames<ChatFontSizeLevel>(), "small medium large"},
      {memberNames<TokenRefreshStatus>(), "ready invalidSession temporaryFailure"},
      {memberNames<ImConnectionStage>(), "disconnected connecting authenticating connected reconnecting kicked"},
      {memberNames<ChatForwardDispatchMode>(), "merged separate"},
      {memberNames<ChatAttachmentType>(), "image video file"},
      {memberNames<ChatMarkdownNodeType>(),
       "document heading paragraph thematicBreak blockquote list listItem taskItem codeBlock table tableHead "
       "tableBody tableRow tableCell mathBlock mermaidBlock htmlBlockText footnoteDef text softBreak hardBreak "
       "emphasis strong strike inlineCode link image video audio mathInline autolink footnoteRef escapedText unknown"},
      {memberNames<ChatMarkdownFeature>(),
       "heading thematicBreak blockquote list taskList codeBlock table math mermaid link image video audio "
       "inlineFormatting footnote html"},
      {memberNames<ChatMessageCardType>(),
       "userProfile conversation execApproval execStatus toolExecution toolExecutionGroup eggInstallStatus "
       "agentStatus agentQuestion agentPairing agentOpenSession callOwner thinking progress"},
      {memberNames<ChatMessageCardActionStatus>(), "submitted failed ignored"},
      {memberNames<ContactQuickAction>(), "addFriend newGroup scanUserQr"},
      {memberNames<CallMode>(), "standby listening joined takeover"},
      {memberNames<ChatMermaidFlowDirection>(), "topDown bottomTop leftRight rightLeft"},
      {memberNames<ChatMermaidNodeShape>(), "rectangle rounded diamond circle stadium subroutine cylindrical hexagon"},
      {memberNames<ChatMermaidSequenceGroupKind>(), "loop alt opt par critical breakBlock"},
      {memberNames<ChatMermaidStateNodeKind>(), "regular start end"},
      {memberNames<ChatMermaidClassRelationType>(),
       "inheritance composition aggregation association dependency realization"},
      {memberNames<ChatMermaidErCardinality>(), "exactlyOne zeroOrOne oneOrMore zeroOrMore"},
      {memberNames<ChatMermaidRequirementKind>(),
       "requirement functionalRequirement interfaceRequirement performanceRequirement physicalRequirement "
       "designConstraint"},
      {memberNames<ConnectorUpgradeOutcome>(), "queued installed failed"},
      {memberNames<TextDocumentEncoding>(), "utf8 utf8Bom utf16LittleEndian utf16BigEndian"},
      {memberNames<TextDocumentSource>(),
       "androidContentUri iosSecurityScopedUrl localFile remoteAttachment remoteFileBrowser importedCopy"},
  };
  // Names are joined by single spaces, so an expected string split over several literals needs the
  // space at the end of each piece; without it two names would run together and the comparison
  // would fail.
  for (const auto& [names, expected] : cases) EXPECT_EQ(names.join(QLatin1Char(' ')), QLatin1String(expected));
}

// Literal values, independent of the helpers' agreement with each other. Counting from zero,
// userProfile is 0 and toolExecution 4, which puts toolExecutionGroup at 5.
TEST(EnumTest, SpecifiedTextFormsAndPositions) {
  EXPECT_EQ(enumText(ChatFontSizeLevel::large), QStringLiteral("ChatFontSizeLevel.large"));
  EXPECT_EQ(enumPosition(ChatFontSizeLevel::large), 2);
  EXPECT_EQ(enumPosition(ChatMessageCardType::toolExecutionGroup), 5);
  EXPECT_EQ(enumText(HomeTab::eggsPond), QStringLiteral("HomeTab.eggsPond"));
}

// Given a second argument, enumFromName() returns that value instead of nullopt when the text
// names no member. The fallback used here is the last member, so code that fell back to position 0
// would return androidContentUri and fail.
TEST(EnumTest, ParsingFallsBackToTheOwnersDefault) {
  // The first two rows parse to something other than the fallback, so always returning the
  // fallback would not pass. The others differ from a real name by case, a leading space or a
  // qualifier, none of which is forgiven.
  const std::pair<const char*, TextDocumentSource> cases[] = {
      {"localFile", TextDocumentSource::localFile},
      {"remoteAttachment", TextDocumentSource::remoteAttachment},
      {"LocalFile", TextDocumentSource::importedCopy},
      {"localfile", TextDocumentSource::importedCopy},
      {" localFile", TextDocumentSource::importedCopy},
      {"TextDocumentSource.localFile", TextDocumentSource::importedCopy},
      {"TextDocumentSource::localFile", TextDocumentSource::importedCopy},
      {"", TextDocumentSource::importedCopy},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(enumFromName(QString::fromUtf8(text), TextDocumentSource::importedCopy), expected) << text;
}

// Out-of-range numbers go to the first tab and are not clamped to the nearest one: 6 gives
// conversations, not system, although 5 is system.
TEST(EnumTest, HomeTabNumbersOutsideZeroToFiveSelectConversations) {
  const std::pair<int, HomeTab> cases[] = {
      {0, HomeTab::conversations}, {2, HomeTab::eggsPond},       {5, HomeTab::system},
      {6, HomeTab::conversations}, {-1, HomeTab::conversations}, {1000, HomeTab::conversations},
  };
  for (const auto& [index, tab] : cases) EXPECT_EQ(homeTabFromIndex(index), tab) << index;
}

TEST(EnumTest, QmlReadsMembersScopedUnderAppEnums) {
  QQmlEngine engine;
  // Lets the engine look for the Nolu module among the resources built into the program, so the
  // import below does not depend on installed files.
  engine.addImportPath(QStringLiteral("qrc:/"));
  // Warnings are taken off standard error and turned into test failures by the handler below;
  // otherwise a binding that failed at run time might leave nothing but a line of output.
  engine.setOutputWarningsToStandardError(false);
  QObject::connect(&engine, &QQmlEngine::warnings, [](const QList<QQmlError>& warnings) {
    for (const auto& w : warnings) ADD_FAILURE() << w.toString().toStdString();
  });
  QQmlComponent component(&engine);
  // Both a typed binding and plain script expressions, which QML resolves
  // differently.
  component.setData(R"(
    import QtQml
    import Nolu
    QtObject {
      property int tab: AppEnums.HomeTab.eggsPond
      property var inScript: [AppEnums.ChatMessageCardType.toolExecutionGroup, AppEnums.ImConnectionStage.kicked,
                              AppEnums.CallState.active]
      property bool compares: AppEnums.CallMode.takeover > AppEnums.CallMode.joined
    })",
                    QUrl());
  // The caller owns what create() returns. Being declared after the engine, the object is
  // destroyed before it, as QML objects need their engine while they live.
  std::unique_ptr<QObject> object(component.create());
  ASSERT_TRUE(object) << component.errorString().toStdString();
  EXPECT_EQ(object->property("tab").toInt(), enumPosition(HomeTab::eggsPond));
  // The script array arrives as a list of plain numbers. The first is compared with a literal 5,
  // the others with the C++ positions, so both sides must agree on the numbering.
  EXPECT_EQ(object->property("inScript").toList(),
            (QVariantList{5, enumPosition(ImConnectionStage::kicked), enumPosition(CallState::active)}));
  // Holds because joined is at position 2 and takeover at 3; QML compares the numbers, so
  // reordering CallMode would change the answer.
  EXPECT_TRUE(object->property("compares").toBool());
}
