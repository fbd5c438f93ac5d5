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
// QML reaches them scoped: AppEnums.HomeTab.eggsPond (C++: HomeTab::eggsPond).
// QML resolves an unscoped Type.member at run time only when the member name
// starts with an upper-case letter, and ours are lower-case, so only the
// scoped form works in script expressions. Members are not registered
// unscoped at all, because several enumerations share member names.
namespace nolu {
namespace AppEnums {
Q_NAMESPACE
QML_NAMED_ELEMENT(AppEnums)
Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")

// --- Application shell and authentication ---------------------------------

// The home shell's tabs; tab numbers 0..5 select them in this order.
enum class HomeTab { conversations, agents, eggsPond, contacts, settings, system };
Q_ENUM_NS(HomeTab)

enum class ChatFontSizeLevel { small, medium, large };
Q_ENUM_NS(ChatFontSizeLevel)

enum class DeepLinkScanStatus { handled, invalidCode, queued, resolveFailed, unsupported };
Q_ENUM_NS(DeepLinkScanStatus)

enum class LinkVerdictLevel { clean, malicious, suspicious };
Q_ENUM_NS(LinkVerdictLevel)

// AppDialogSize (compact, standard, wide) lives with the dialogs:
// core/dialogs/DialogLayout.h.

enum class TokenRefreshStatus { ready, invalidSession, temporaryFailure };
Q_ENUM_NS(TokenRefreshStatus)

enum class AccountSwitchOutcome { failed, needLogin, success };
Q_ENUM_NS(AccountSwitchOutcome)

enum class PhoneFlowMode { bind, login };
Q_ENUM_NS(PhoneFlowMode)

enum class LoginEntryMode { normal, qrScan };
Q_ENUM_NS(LoginEntryMode)

enum class AppRegion { cn, global };
Q_ENUM_NS(AppRegion)

// --- Messaging core --------------------------------------------------------

// Positions matter: the connection banner shows 0 as disconnected, 1 as
// connecting, 2 as authenticating and the rest as connection lost.
enum class ImConnectionStage { disconnected, connecting, authenticating, connected, reconnecting, kicked };
Q_ENUM_NS(ImConnectionStage)

// --- Chat screen -----------------------------------------------------------

// A position above 0 forwards each message on its own.
enum class ChatForwardDispatchMode { merged, separate };
Q_ENUM_NS(ChatForwardDispatchMode)

enum class ChatKeyboardPlatformKind { desktop, ios };
Q_ENUM_NS(ChatKeyboardPlatformKind)

enum class ChatManagedInputKind { composer, messageCard };
Q_ENUM_NS(ChatManagedInputKind)

enum class ChatManagedInputRevealMode { revealOnly, stickBottom };
Q_ENUM_NS(ChatManagedInputRevealMode)

enum class ChatManagedInputRestoreMode { keepBottom, none, restoreAnchor };
Q_ENUM_NS(ChatManagedInputRestoreMode)

enum class ChatViewportIntentType { noop, restoreAnchor, revealActiveInput, stickBottom };
Q_ENUM_NS(ChatViewportIntentType)

enum class ChatMessageAction { copy, forward, reply, revoke, selectMultiple };
Q_ENUM_NS(ChatMessageAction)

// --- Composer, attachments and media ---------------------------------------

// Positions compared: 0 image, 1 video, above 1 file.
enum class ChatAttachmentType { image, video, file };
Q_ENUM_NS(ChatAttachmentType)

enum class ChatAttachmentSourceAction { camera, gallery };
Q_ENUM_NS(ChatAttachmentSourceAction)

// --- Message markdown and math ---------------------------------------------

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

enum class ChatMarkdownValidationSeverity { error, warning };
Q_ENUM_NS(ChatMarkdownValidationSeverity)

enum class ChatMarkdownRenderMode { fallbackMarkdownWidget, fallbackPlainText, nativeAst };
Q_ENUM_NS(ChatMarkdownRenderMode)

// --- Agent interaction in chat ---------------------------------------------

// The card view picks its body by position.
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

enum class ChatMessageCardActionStatus { submitted, failed, ignored };
Q_ENUM_NS(ChatMessageCardActionStatus)

enum class ChatAgentInteractionResultTone { error, info, pending, success, warning };
Q_ENUM_NS(ChatAgentInteractionResultTone)

// --- AI agents management --------------------------------------------------

enum class AgentSaveButtonState { idle, saved, saving };
Q_ENUM_NS(AgentSaveButtonState)

enum class QuickOnboardStep { install, online, selectType };
Q_ENUM_NS(QuickOnboardStep)

enum class AgentEditorResult { deleted, saved };
Q_ENUM_NS(AgentEditorResult)

// --- Contacts, groups and reports ------------------------------------------

enum class FriendQrResolveErrorType { invalidCode, network, server, unauthorized, unknown };
Q_ENUM_NS(FriendQrResolveErrorType)

enum class GroupQrErrorType { invalidCode, network, server, unauthorized, unknown };
Q_ENUM_NS(GroupQrErrorType)

enum class ContactQuickAction { addFriend, newGroup, scanUserQr };
Q_ENUM_NS(ContactQuickAction)

enum class ReportTargetType { group, user };
Q_ENUM_NS(ReportTargetType)

// --- Voice calls -----------------------------------------------------------

// aiDelegated is the fifth and humanActive the sixth member: the call status
// view picks its text by position.
enum class CallState { idle, ringing, connecting, active, aiDelegated, humanActive, queued, ended };
Q_ENUM_NS(CallState)

enum class DelegationMode { human, aiDelegated, mixed };
Q_ENUM_NS(DelegationMode)

// Position 0 leaves the media room, 1 stays muted, 2 unmutes, 3 takes the
// call over.
enum class CallMode { standby, listening, joined, takeover };
Q_ENUM_NS(CallMode)

enum class ConnectingPhase { launching, waiting };
Q_ENUM_NS(ConnectingPhase)

// --- Mermaid diagrams ------------------------------------------------------

// A position above 1 means a horizontal layout.
enum class ChatMermaidFlowDirection { topDown, bottomTop, leftRight, rightLeft };
Q_ENUM_NS(ChatMermaidFlowDirection)

enum class ChatMermaidNodeShape { rectangle, rounded, diamond, circle, stadium, subroutine, cylindrical, hexagon };
Q_ENUM_NS(ChatMermaidNodeShape)

enum class ChatMermaidEdgeStyle { circle, cross, dashedArrow, solidArrow, solidLine, thickArrow };
Q_ENUM_NS(ChatMermaidEdgeStyle)

enum class ChatMermaidSequenceMessageStyle { dashedArrow, dashedLine, solidArrow, solidLine };
Q_ENUM_NS(ChatMermaidSequenceMessageStyle)

enum class ChatMermaidSequenceNotePosition { leftOf, over, rightOf };
Q_ENUM_NS(ChatMermaidSequenceNotePosition)

// Frame labels are "loop ", "alt ", "opt ", "par ", "critical ", "break ".
enum class ChatMermaidSequenceGroupKind { loop, alt, opt, par, critical, breakBlock };
Q_ENUM_NS(ChatMermaidSequenceGroupKind)

// Painters and views read the positions of the next four.
enum class ChatMermaidStateNodeKind { regular, start, end };
Q_ENUM_NS(ChatMermaidStateNodeKind)

enum class ChatMermaidClassRelationType { inheritance, composition, aggregation, association, dependency, realization };
Q_ENUM_NS(ChatMermaidClassRelationType)

enum class ChatMermaidErCardinality { exactlyOne, zeroOrOne, oneOrMore, zeroOrMore };
Q_ENUM_NS(ChatMermaidErCardinality)

enum class ChatMermaidRadarGraticule { circle, polygon };
Q_ENUM_NS(ChatMermaidRadarGraticule)

enum class ChatMermaidRequirementKind {
  requirement,
  functionalRequirement,
  interfaceRequirement,
  performanceRequirement,
  physicalRequirement,
  designConstraint
};
Q_ENUM_NS(ChatMermaidRequirementKind)

// --- Local connector, system tab and AI gateway ----------------------------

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

enum class NoluApplyRelayCredentialResult { failed, offline, ok, okButBusy };
Q_ENUM_NS(NoluApplyRelayCredentialResult)

// Positions compared: above 1 failed, 1 installed.
enum class ConnectorUpgradeOutcome { queued, installed, failed };
Q_ENUM_NS(ConnectorUpgradeOutcome)

enum class InstallMethod { npm, go, script, manual };
Q_ENUM_NS(InstallMethod)

// --- Agent audit, skills and eggs pond -------------------------------------

enum class SkillSyncState { modified, synced, unsynced };
Q_ENUM_NS(SkillSyncState)

enum class LibrarySkillScopeState { blocked, broken, conflict, link, none, unavailable, unmanaged };
Q_ENUM_NS(LibrarySkillScopeState)

// --- Remote host files and media proxy -------------------------------------

enum class TextDocumentEncoding { utf8, utf8Bom, utf16LittleEndian, utf16BigEndian };
Q_ENUM_NS(TextDocumentEncoding)

// Parsing by name falls back to importedCopy.
enum class TextDocumentSource {
  androidContentUri,
  iosSecurityScopedUrl,
  localFile,
  remoteAttachment,
  remoteFileBrowser,
  importedCopy
};
Q_ENUM_NS(TextDocumentSource)

enum class RemoteFileSelectionMode { multiple, single };
Q_ENUM_NS(RemoteFileSelectionMode)

enum class RemoteFilePickTarget { both, directories, files };
Q_ENUM_NS(RemoteFilePickTarget)

enum class RemoteFileSortMode { nameAsc, timeDesc };
Q_ENUM_NS(RemoteFileSortMode)

// --- Settings and preferences ----------------------------------------------

enum class ChatBackgroundUploadResult { canceled, failed, success };
Q_ENUM_NS(ChatBackgroundUploadResult)

}  // namespace AppEnums

using AppEnums::AccountSwitchOutcome;
using AppEnums::AgentEditorResult;
using AppEnums::AgentSaveButtonState;
using AppEnums::AppRegion;
using AppEnums::CallMode;
using AppEnums::CallState;
using AppEnums::ChatAgentInteractionResultTone;
using AppEnums::ChatAttachmentSourceAction;
using AppEnums::ChatAttachmentType;
using AppEnums::ChatBackgroundUploadResult;
using AppEnums::ChatFontSizeLevel;
using AppEnums::ChatForwardDispatchMode;
using AppEnums::ChatKeyboardPlatformKind;
using AppEnums::ChatManagedInputKind;
using AppEnums::ChatManagedInputRestoreMode;
using AppEnums::ChatManagedInputRevealMode;
using AppEnums::ChatMarkdownFeature;
using AppEnums::ChatMarkdownNodeType;
using AppEnums::ChatMarkdownRenderMode;
using AppEnums::ChatMarkdownSegmentType;
using AppEnums::ChatMarkdownValidationSeverity;
using AppEnums::ChatMermaidClassRelationType;
using AppEnums::ChatMermaidEdgeStyle;
using AppEnums::ChatMermaidErCardinality;
using AppEnums::ChatMermaidFlowDirection;
using AppEnums::ChatMermaidNodeShape;
using AppEnums::ChatMermaidRadarGraticule;
using AppEnums::ChatMermaidRequirementKind;
using AppEnums::ChatMermaidSequenceGroupKind;
using AppEnums::ChatMermaidSequenceMessageStyle;
using AppEnums::ChatMermaidSequenceNotePosition;
using AppEnums::ChatMermaidStateNodeKind;
using AppEnums::ChatMessageAction;
using AppEnums::ChatMessageCardActionStatus;
using AppEnums::ChatMessageCardType;
using AppEnums::ChatViewportIntentType;
using AppEnums::ConnectingPhase;
using AppEnums::ConnectorUpgradeOutcome;
using AppEnums::ContactQuickAction;
using AppEnums::DeepLinkScanStatus;
using AppEnums::DelegationMode;
using AppEnums::FriendQrResolveErrorType;
using AppEnums::GroupQrErrorType;
using AppEnums::HomeTab;
using AppEnums::ImConnectionStage;
using AppEnums::InstallMethod;
using AppEnums::LibrarySkillScopeState;
using AppEnums::LinkVerdictLevel;
using AppEnums::LoginEntryMode;
using AppEnums::NoluApplyRelayCredentialResult;
using AppEnums::NoluRelayToggleResult;
using AppEnums::PhoneFlowMode;
using AppEnums::QuickOnboardStep;
using AppEnums::RemoteFilePickTarget;
using AppEnums::RemoteFileSelectionMode;
using AppEnums::RemoteFileSortMode;
using AppEnums::ReportTargetType;
using AppEnums::SkillSyncState;
using AppEnums::TextDocumentEncoding;
using AppEnums::TextDocumentSource;
using AppEnums::TokenRefreshStatus;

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
