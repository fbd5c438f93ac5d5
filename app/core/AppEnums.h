#pragma once

#include <QtQml/qqmlregistration.h>
#include <QMetaEnum>
#include <QObject>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

// rpcndr.h defines `small` as a macro on Windows; ChatFontSizeLevel needs it
// as a member name.
#if defined(_WIN32) && defined(small)
#undef small
#endif

// The client's own enumerations: closed sets of named members that records,
// controllers and views switch on. A member's position is its index in
// declaration order (the underlying value); where the order matters it is
// fixed, and nothing else is stored in a member. The text form is the
// enumeration's name, "." and the member's name ("HomeTab.eggsPond").
//
// Each enumeration sits in a namespace of its own so that QML spells members
// as the code does: HomeTab.eggsPond (C++: HomeTab::eggsPond).
namespace nolu {

// --- Application shell and authentication ---------------------------------

// The home shell's tabs; tab numbers 0..5 select them in this order.
namespace HomeTabs {
Q_NAMESPACE
QML_NAMED_ELEMENT(HomeTab)
enum class HomeTab { conversations, agents, eggsPond, contacts, settings, system };
Q_ENUM_NS(HomeTab)
}  // namespace HomeTabs
using HomeTabs::HomeTab;

namespace ChatFontSizeLevels {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatFontSizeLevel)
enum class ChatFontSizeLevel { small, medium, large };
Q_ENUM_NS(ChatFontSizeLevel)
}  // namespace ChatFontSizeLevels
using ChatFontSizeLevels::ChatFontSizeLevel;

namespace DeepLinkScanStatuses {
Q_NAMESPACE
QML_NAMED_ELEMENT(DeepLinkScanStatus)
enum class DeepLinkScanStatus { handled, invalidCode, queued, resolveFailed, unsupported };
Q_ENUM_NS(DeepLinkScanStatus)
}  // namespace DeepLinkScanStatuses
using DeepLinkScanStatuses::DeepLinkScanStatus;

namespace LinkVerdictLevels {
Q_NAMESPACE
QML_NAMED_ELEMENT(LinkVerdictLevel)
enum class LinkVerdictLevel { clean, malicious, suspicious };
Q_ENUM_NS(LinkVerdictLevel)
}  // namespace LinkVerdictLevels
using LinkVerdictLevels::LinkVerdictLevel;

// AppDialogSize (compact, standard, wide) lives with the dialogs:
// core/dialogs/DialogLayout.h.

namespace TokenRefreshStatuses {
Q_NAMESPACE
QML_NAMED_ELEMENT(TokenRefreshStatus)
enum class TokenRefreshStatus { ready, invalidSession, temporaryFailure };
Q_ENUM_NS(TokenRefreshStatus)
}  // namespace TokenRefreshStatuses
using TokenRefreshStatuses::TokenRefreshStatus;

namespace AccountSwitchOutcomes {
Q_NAMESPACE
QML_NAMED_ELEMENT(AccountSwitchOutcome)
enum class AccountSwitchOutcome { failed, needLogin, success };
Q_ENUM_NS(AccountSwitchOutcome)
}  // namespace AccountSwitchOutcomes
using AccountSwitchOutcomes::AccountSwitchOutcome;

namespace PhoneFlowModes {
Q_NAMESPACE
QML_NAMED_ELEMENT(PhoneFlowMode)
enum class PhoneFlowMode { bind, login };
Q_ENUM_NS(PhoneFlowMode)
}  // namespace PhoneFlowModes
using PhoneFlowModes::PhoneFlowMode;

namespace LoginEntryModes {
Q_NAMESPACE
QML_NAMED_ELEMENT(LoginEntryMode)
enum class LoginEntryMode { normal, qrScan };
Q_ENUM_NS(LoginEntryMode)
}  // namespace LoginEntryModes
using LoginEntryModes::LoginEntryMode;

namespace AppRegions {
Q_NAMESPACE
QML_NAMED_ELEMENT(AppRegion)
enum class AppRegion { cn, global };
Q_ENUM_NS(AppRegion)
}  // namespace AppRegions
using AppRegions::AppRegion;

// --- Messaging core --------------------------------------------------------

// Positions matter: the connection banner shows 0 as disconnected, 1 as
// connecting, 2 as authenticating and the rest as connection lost.
namespace ImConnectionStages {
Q_NAMESPACE
QML_NAMED_ELEMENT(ImConnectionStage)
enum class ImConnectionStage { disconnected, connecting, authenticating, connected, reconnecting, kicked };
Q_ENUM_NS(ImConnectionStage)
}  // namespace ImConnectionStages
using ImConnectionStages::ImConnectionStage;

// --- Chat screen -----------------------------------------------------------

// A position above 0 forwards each message on its own.
namespace ChatForwardDispatchModes {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatForwardDispatchMode)
enum class ChatForwardDispatchMode { merged, separate };
Q_ENUM_NS(ChatForwardDispatchMode)
}  // namespace ChatForwardDispatchModes
using ChatForwardDispatchModes::ChatForwardDispatchMode;

namespace ChatKeyboardPlatformKinds {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatKeyboardPlatformKind)
enum class ChatKeyboardPlatformKind { desktop, ios };
Q_ENUM_NS(ChatKeyboardPlatformKind)
}  // namespace ChatKeyboardPlatformKinds
using ChatKeyboardPlatformKinds::ChatKeyboardPlatformKind;

namespace ChatManagedInputKinds {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatManagedInputKind)
enum class ChatManagedInputKind { composer, messageCard };
Q_ENUM_NS(ChatManagedInputKind)
}  // namespace ChatManagedInputKinds
using ChatManagedInputKinds::ChatManagedInputKind;

namespace ChatManagedInputRevealModes {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatManagedInputRevealMode)
enum class ChatManagedInputRevealMode { revealOnly, stickBottom };
Q_ENUM_NS(ChatManagedInputRevealMode)
}  // namespace ChatManagedInputRevealModes
using ChatManagedInputRevealModes::ChatManagedInputRevealMode;

namespace ChatManagedInputRestoreModes {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatManagedInputRestoreMode)
enum class ChatManagedInputRestoreMode { keepBottom, none, restoreAnchor };
Q_ENUM_NS(ChatManagedInputRestoreMode)
}  // namespace ChatManagedInputRestoreModes
using ChatManagedInputRestoreModes::ChatManagedInputRestoreMode;

namespace ChatViewportIntentTypes {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatViewportIntentType)
enum class ChatViewportIntentType { noop, restoreAnchor, revealActiveInput, stickBottom };
Q_ENUM_NS(ChatViewportIntentType)
}  // namespace ChatViewportIntentTypes
using ChatViewportIntentTypes::ChatViewportIntentType;

namespace ChatMessageActions {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatMessageAction)
enum class ChatMessageAction { copy, forward, reply, revoke, selectMultiple };
Q_ENUM_NS(ChatMessageAction)
}  // namespace ChatMessageActions
using ChatMessageActions::ChatMessageAction;

// --- Composer, attachments and media ---------------------------------------

// Positions compared: 0 image, 1 video, above 1 file.
namespace ChatAttachmentTypes {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatAttachmentType)
enum class ChatAttachmentType { image, video, file };
Q_ENUM_NS(ChatAttachmentType)
}  // namespace ChatAttachmentTypes
using ChatAttachmentTypes::ChatAttachmentType;

namespace ChatAttachmentSourceActions {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatAttachmentSourceAction)
enum class ChatAttachmentSourceAction { camera, gallery };
Q_ENUM_NS(ChatAttachmentSourceAction)
}  // namespace ChatAttachmentSourceActions
using ChatAttachmentSourceActions::ChatAttachmentSourceAction;

// --- Message markdown and math ---------------------------------------------

namespace ChatMarkdownNodeTypes {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatMarkdownNodeType)
enum class ChatMarkdownNodeType {
  document,
  heading,
  paragraph,
  thematicBreak,
  blockquote,
  list,
  listItem,
  taskItem,
  codeBlock,
  table,
  tableHead,
  tableBody,
  tableRow,
  tableCell,
  mathBlock,
  mermaidBlock,
  htmlBlockText,
  footnoteDef,
  text,
  softBreak,
  hardBreak,
  emphasis,
  strong,
  strike,
  inlineCode,
  link,
  image,
  video,
  audio,
  mathInline,
  autolink,
  footnoteRef,
  escapedText,
  unknown
};
Q_ENUM_NS(ChatMarkdownNodeType)
}  // namespace ChatMarkdownNodeTypes
using ChatMarkdownNodeTypes::ChatMarkdownNodeType;

namespace ChatMarkdownFeatures {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatMarkdownFeature)
enum class ChatMarkdownFeature {
  heading,
  thematicBreak,
  blockquote,
  list,
  taskList,
  codeBlock,
  table,
  math,
  mermaid,
  link,
  image,
  video,
  audio,
  inlineFormatting,
  footnote,
  html
};
Q_ENUM_NS(ChatMarkdownFeature)
}  // namespace ChatMarkdownFeatures
using ChatMarkdownFeatures::ChatMarkdownFeature;

namespace ChatMarkdownSegmentTypes {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatMarkdownSegmentType)
enum class ChatMarkdownSegmentType {
  escaped,
  fencedCode,
  htmlLike,
  imageDestination,
  inlineCode,
  linkDestination,
  referenceDefinition,
  text
};
Q_ENUM_NS(ChatMarkdownSegmentType)
}  // namespace ChatMarkdownSegmentTypes
using ChatMarkdownSegmentTypes::ChatMarkdownSegmentType;

namespace ChatMarkdownValidationSeveritys {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatMarkdownValidationSeverity)
enum class ChatMarkdownValidationSeverity { error, warning };
Q_ENUM_NS(ChatMarkdownValidationSeverity)
}  // namespace ChatMarkdownValidationSeveritys
using ChatMarkdownValidationSeveritys::ChatMarkdownValidationSeverity;

namespace ChatMarkdownRenderModes {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatMarkdownRenderMode)
enum class ChatMarkdownRenderMode { fallbackMarkdownWidget, fallbackPlainText, nativeAst };
Q_ENUM_NS(ChatMarkdownRenderMode)
}  // namespace ChatMarkdownRenderModes
using ChatMarkdownRenderModes::ChatMarkdownRenderMode;

// --- Agent interaction in chat ---------------------------------------------

// The card view picks its body by position.
namespace ChatMessageCardTypes {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatMessageCardType)
enum class ChatMessageCardType {
  userProfile,
  conversation,
  execApproval,
  execStatus,
  toolExecution,
  toolExecutionGroup,
  eggInstallStatus,
  agentStatus,
  agentQuestion,
  agentPairing,
  agentOpenSession,
  callOwner,
  thinking,
  progress
};
Q_ENUM_NS(ChatMessageCardType)
}  // namespace ChatMessageCardTypes
using ChatMessageCardTypes::ChatMessageCardType;

namespace ChatMessageCardActionStatuses {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatMessageCardActionStatus)
enum class ChatMessageCardActionStatus { submitted, failed, ignored };
Q_ENUM_NS(ChatMessageCardActionStatus)
}  // namespace ChatMessageCardActionStatuses
using ChatMessageCardActionStatuses::ChatMessageCardActionStatus;

namespace ChatAgentInteractionResultTones {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatAgentInteractionResultTone)
enum class ChatAgentInteractionResultTone { error, info, pending, success, warning };
Q_ENUM_NS(ChatAgentInteractionResultTone)
}  // namespace ChatAgentInteractionResultTones
using ChatAgentInteractionResultTones::ChatAgentInteractionResultTone;

// --- AI agents management --------------------------------------------------

namespace AgentSaveButtonStates {
Q_NAMESPACE
QML_NAMED_ELEMENT(AgentSaveButtonState)
enum class AgentSaveButtonState { idle, saved, saving };
Q_ENUM_NS(AgentSaveButtonState)
}  // namespace AgentSaveButtonStates
using AgentSaveButtonStates::AgentSaveButtonState;

namespace QuickOnboardSteps {
Q_NAMESPACE
QML_NAMED_ELEMENT(QuickOnboardStep)
enum class QuickOnboardStep { install, online, selectType };
Q_ENUM_NS(QuickOnboardStep)
}  // namespace QuickOnboardSteps
using QuickOnboardSteps::QuickOnboardStep;

namespace AgentEditorResults {
Q_NAMESPACE
QML_NAMED_ELEMENT(AgentEditorResult)
enum class AgentEditorResult { deleted, saved };
Q_ENUM_NS(AgentEditorResult)
}  // namespace AgentEditorResults
using AgentEditorResults::AgentEditorResult;

// --- Contacts, groups and reports ------------------------------------------

namespace FriendQrResolveErrorTypes {
Q_NAMESPACE
QML_NAMED_ELEMENT(FriendQrResolveErrorType)
enum class FriendQrResolveErrorType { invalidCode, network, server, unauthorized, unknown };
Q_ENUM_NS(FriendQrResolveErrorType)
}  // namespace FriendQrResolveErrorTypes
using FriendQrResolveErrorTypes::FriendQrResolveErrorType;

namespace GroupQrErrorTypes {
Q_NAMESPACE
QML_NAMED_ELEMENT(GroupQrErrorType)
enum class GroupQrErrorType { invalidCode, network, server, unauthorized, unknown };
Q_ENUM_NS(GroupQrErrorType)
}  // namespace GroupQrErrorTypes
using GroupQrErrorTypes::GroupQrErrorType;

namespace ContactQuickActions {
Q_NAMESPACE
QML_NAMED_ELEMENT(ContactQuickAction)
enum class ContactQuickAction { addFriend, newGroup, scanUserQr };
Q_ENUM_NS(ContactQuickAction)
}  // namespace ContactQuickActions
using ContactQuickActions::ContactQuickAction;

namespace ReportTargetTypes {
Q_NAMESPACE
QML_NAMED_ELEMENT(ReportTargetType)
enum class ReportTargetType { group, user };
Q_ENUM_NS(ReportTargetType)
}  // namespace ReportTargetTypes
using ReportTargetTypes::ReportTargetType;

// --- Voice calls -----------------------------------------------------------

namespace CallStates {
Q_NAMESPACE
QML_NAMED_ELEMENT(CallState)
enum class CallState { idle, ringing, connecting, active, humanActive, aiDelegated, queued, ended };
Q_ENUM_NS(CallState)
}  // namespace CallStates
using CallStates::CallState;

namespace DelegationModes {
Q_NAMESPACE
QML_NAMED_ELEMENT(DelegationMode)
enum class DelegationMode { human, aiDelegated, mixed };
Q_ENUM_NS(DelegationMode)
}  // namespace DelegationModes
using DelegationModes::DelegationMode;

// Position 0 leaves the media room, 1 stays muted, 2 unmutes, 3 takes the
// call over.
namespace CallModes {
Q_NAMESPACE
QML_NAMED_ELEMENT(CallMode)
enum class CallMode { standby, listening, joined, takeover };
Q_ENUM_NS(CallMode)
}  // namespace CallModes
using CallModes::CallMode;

namespace ConnectingPhases {
Q_NAMESPACE
QML_NAMED_ELEMENT(ConnectingPhase)
enum class ConnectingPhase { launching, waiting };
Q_ENUM_NS(ConnectingPhase)
}  // namespace ConnectingPhases
using ConnectingPhases::ConnectingPhase;

// --- Mermaid diagrams ------------------------------------------------------

// A position above 1 means a horizontal layout.
namespace ChatMermaidFlowDirections {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatMermaidFlowDirection)
enum class ChatMermaidFlowDirection { topDown, bottomTop, leftRight, rightLeft };
Q_ENUM_NS(ChatMermaidFlowDirection)
}  // namespace ChatMermaidFlowDirections
using ChatMermaidFlowDirections::ChatMermaidFlowDirection;

namespace ChatMermaidNodeShapes {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatMermaidNodeShape)
enum class ChatMermaidNodeShape { rectangle, rounded, diamond, circle, stadium, subroutine, cylindrical, hexagon };
Q_ENUM_NS(ChatMermaidNodeShape)
}  // namespace ChatMermaidNodeShapes
using ChatMermaidNodeShapes::ChatMermaidNodeShape;

namespace ChatMermaidEdgeStyles {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatMermaidEdgeStyle)
enum class ChatMermaidEdgeStyle { circle, cross, dashedArrow, solidArrow, solidLine, thickArrow };
Q_ENUM_NS(ChatMermaidEdgeStyle)
}  // namespace ChatMermaidEdgeStyles
using ChatMermaidEdgeStyles::ChatMermaidEdgeStyle;

namespace ChatMermaidSequenceMessageStyles {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatMermaidSequenceMessageStyle)
enum class ChatMermaidSequenceMessageStyle { dashedArrow, dashedLine, solidArrow, solidLine };
Q_ENUM_NS(ChatMermaidSequenceMessageStyle)
}  // namespace ChatMermaidSequenceMessageStyles
using ChatMermaidSequenceMessageStyles::ChatMermaidSequenceMessageStyle;

namespace ChatMermaidSequenceNotePositions {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatMermaidSequenceNotePosition)
enum class ChatMermaidSequenceNotePosition { leftOf, over, rightOf };
Q_ENUM_NS(ChatMermaidSequenceNotePosition)
}  // namespace ChatMermaidSequenceNotePositions
using ChatMermaidSequenceNotePositions::ChatMermaidSequenceNotePosition;

// Frame labels are "loop ", "alt ", "opt ", "par ", "critical ", "break ".
namespace ChatMermaidSequenceGroupKinds {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatMermaidSequenceGroupKind)
enum class ChatMermaidSequenceGroupKind { loop, alt, opt, par, critical, breakBlock };
Q_ENUM_NS(ChatMermaidSequenceGroupKind)
}  // namespace ChatMermaidSequenceGroupKinds
using ChatMermaidSequenceGroupKinds::ChatMermaidSequenceGroupKind;

namespace ChatMermaidStateNodeKinds {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatMermaidStateNodeKind)
enum class ChatMermaidStateNodeKind { end, regular, start };
Q_ENUM_NS(ChatMermaidStateNodeKind)
}  // namespace ChatMermaidStateNodeKinds
using ChatMermaidStateNodeKinds::ChatMermaidStateNodeKind;

namespace ChatMermaidClassRelationTypes {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatMermaidClassRelationType)
enum class ChatMermaidClassRelationType { aggregation, association, composition, dependency, inheritance, realization };
Q_ENUM_NS(ChatMermaidClassRelationType)
}  // namespace ChatMermaidClassRelationTypes
using ChatMermaidClassRelationTypes::ChatMermaidClassRelationType;

namespace ChatMermaidErCardinalitys {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatMermaidErCardinality)
enum class ChatMermaidErCardinality { exactlyOne, oneOrMore, zeroOrMore, zeroOrOne };
Q_ENUM_NS(ChatMermaidErCardinality)
}  // namespace ChatMermaidErCardinalitys
using ChatMermaidErCardinalitys::ChatMermaidErCardinality;

namespace ChatMermaidRadarGraticules {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatMermaidRadarGraticule)
enum class ChatMermaidRadarGraticule { circle, polygon };
Q_ENUM_NS(ChatMermaidRadarGraticule)
}  // namespace ChatMermaidRadarGraticules
using ChatMermaidRadarGraticules::ChatMermaidRadarGraticule;

namespace ChatMermaidRequirementKinds {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatMermaidRequirementKind)
enum class ChatMermaidRequirementKind {
  designConstraint,
  functionalRequirement,
  interfaceRequirement,
  performanceRequirement,
  physicalRequirement,
  requirement
};
Q_ENUM_NS(ChatMermaidRequirementKind)
}  // namespace ChatMermaidRequirementKinds
using ChatMermaidRequirementKinds::ChatMermaidRequirementKind;

// --- Local connector, system tab and AI gateway ----------------------------

namespace NoluRelayToggleResults {
Q_NAMESPACE
QML_NAMED_ELEMENT(NoluRelayToggleResult)
enum class NoluRelayToggleResult {
  cancelled,
  credentialFailed,
  credentialTimeout,
  failed,
  needsKey,
  offline,
  ok,
  okButBusy,
  unsupportedServer,
  wsOffline
};
Q_ENUM_NS(NoluRelayToggleResult)
}  // namespace NoluRelayToggleResults
using NoluRelayToggleResults::NoluRelayToggleResult;

namespace NoluApplyRelayCredentialResults {
Q_NAMESPACE
QML_NAMED_ELEMENT(NoluApplyRelayCredentialResult)
enum class NoluApplyRelayCredentialResult { failed, offline, ok, okButBusy };
Q_ENUM_NS(NoluApplyRelayCredentialResult)
}  // namespace NoluApplyRelayCredentialResults
using NoluApplyRelayCredentialResults::NoluApplyRelayCredentialResult;

// Positions compared: above 1 failed, 1 installed.
namespace ConnectorUpgradeOutcomes {
Q_NAMESPACE
QML_NAMED_ELEMENT(ConnectorUpgradeOutcome)
enum class ConnectorUpgradeOutcome { queued, installed, failed };
Q_ENUM_NS(ConnectorUpgradeOutcome)
}  // namespace ConnectorUpgradeOutcomes
using ConnectorUpgradeOutcomes::ConnectorUpgradeOutcome;

namespace InstallMethods {
Q_NAMESPACE
QML_NAMED_ELEMENT(InstallMethod)
enum class InstallMethod { manual, npm, script };
Q_ENUM_NS(InstallMethod)
}  // namespace InstallMethods
using InstallMethods::InstallMethod;

// --- Agent audit, skills and eggs pond -------------------------------------

namespace SkillSyncStates {
Q_NAMESPACE
QML_NAMED_ELEMENT(SkillSyncState)
enum class SkillSyncState { modified, synced, unsynced };
Q_ENUM_NS(SkillSyncState)
}  // namespace SkillSyncStates
using SkillSyncStates::SkillSyncState;

namespace LibrarySkillScopeStates {
Q_NAMESPACE
QML_NAMED_ELEMENT(LibrarySkillScopeState)
enum class LibrarySkillScopeState { blocked, broken, conflict, link, none, unavailable, unmanaged };
Q_ENUM_NS(LibrarySkillScopeState)
}  // namespace LibrarySkillScopeStates
using LibrarySkillScopeStates::LibrarySkillScopeState;

// --- Remote host files and media proxy -------------------------------------

namespace TextDocumentEncodings {
Q_NAMESPACE
QML_NAMED_ELEMENT(TextDocumentEncoding)
enum class TextDocumentEncoding { utf8, utf8Bom, utf16LittleEndian, utf16BigEndian };
Q_ENUM_NS(TextDocumentEncoding)
}  // namespace TextDocumentEncodings
using TextDocumentEncodings::TextDocumentEncoding;

// Parsing by name falls back to importedCopy.
namespace TextDocumentSources {
Q_NAMESPACE
QML_NAMED_ELEMENT(TextDocumentSource)
enum class TextDocumentSource {
  androidContentUri,
  iosSecurityScopedUrl,
  localFile,
  remoteAttachment,
  remoteFileBrowser,
  importedCopy
};
Q_ENUM_NS(TextDocumentSource)
}  // namespace TextDocumentSources
using TextDocumentSources::TextDocumentSource;

namespace RemoteFileSelectionModes {
Q_NAMESPACE
QML_NAMED_ELEMENT(RemoteFileSelectionMode)
enum class RemoteFileSelectionMode { multiple, single };
Q_ENUM_NS(RemoteFileSelectionMode)
}  // namespace RemoteFileSelectionModes
using RemoteFileSelectionModes::RemoteFileSelectionMode;

namespace RemoteFilePickTargets {
Q_NAMESPACE
QML_NAMED_ELEMENT(RemoteFilePickTarget)
enum class RemoteFilePickTarget { both, directories, files };
Q_ENUM_NS(RemoteFilePickTarget)
}  // namespace RemoteFilePickTargets
using RemoteFilePickTargets::RemoteFilePickTarget;

namespace RemoteFileSortModes {
Q_NAMESPACE
QML_NAMED_ELEMENT(RemoteFileSortMode)
enum class RemoteFileSortMode { nameAsc, timeDesc };
Q_ENUM_NS(RemoteFileSortMode)
}  // namespace RemoteFileSortModes
using RemoteFileSortModes::RemoteFileSortMode;

// --- Settings and preferences ----------------------------------------------

namespace ChatBackgroundUploadResults {
Q_NAMESPACE
QML_NAMED_ELEMENT(ChatBackgroundUploadResult)
enum class ChatBackgroundUploadResult { canceled, failed, success };
Q_ENUM_NS(ChatBackgroundUploadResult)
}  // namespace ChatBackgroundUploadResults
using ChatBackgroundUploadResults::ChatBackgroundUploadResult;

// --- Generic helpers over any enumeration registered with Q_ENUM_NS ---------

// The member's position (its index in declaration order).
template <typename E>
constexpr int enumPosition(E value) {
  return static_cast<int>(value);
}

template <typename E>
int enumCount() {
  return QMetaEnum::fromType<E>().keyCount();
}

// All members in declaration order.
template <typename E>
std::vector<E> enumMembers() {
  const QMetaEnum meta = QMetaEnum::fromType<E>();
  std::vector<E> members;
  members.reserve(meta.keyCount());
  for (int i = 0; i < meta.keyCount(); ++i) members.push_back(static_cast<E>(meta.value(i)));
  return members;
}

// The member name alone ("eggsPond"); empty for a value that is no member.
template <typename E>
QString enumMemberName(E value) {
  return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(static_cast<int>(value)));
}

// The text form: "HomeTab.eggsPond".
template <typename E>
QString enumText(E value) {
  const QMetaEnum meta = QMetaEnum::fromType<E>();
  return QString::fromLatin1(meta.enumName()) + QLatin1Char('.') +
         QString::fromLatin1(meta.valueToKey(static_cast<int>(value)));
}

// The member whose name equals `name` exactly (letter case included), or none.
template <typename E>
std::optional<E> enumFromName(QStringView name) {
  const QMetaEnum meta = QMetaEnum::fromType<E>();
  for (int i = 0; i < meta.keyCount(); ++i) {
    if (name == QLatin1String(meta.key(i))) return static_cast<E>(meta.value(i));
  }
  return std::nullopt;
}

template <typename E>
E enumFromName(QStringView name, E fallback) {
  return enumFromName<E>(name).value_or(fallback);
}

// The member at a position, or none outside 0 .. count-1.
template <typename E>
std::optional<E> enumFromPosition(int position) {
  if (position < 0 || position >= enumCount<E>()) return std::nullopt;
  return static_cast<E>(position);
}

template <typename E>
E enumFromPosition(int position, E fallback) {
  return enumFromPosition<E>(position).value_or(fallback);
}

// The home shell's tab number: 0..5 in order, any other number conversations.
inline HomeTab homeTabFromIndex(int index) { return enumFromPosition(index, HomeTab::conversations); }

}  // namespace nolu
