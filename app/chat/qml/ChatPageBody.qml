pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Nolu
import Nolu.Chat

// The lower part of the chat page: the mention picker, the visible-to
// picker and bar, the queued-task and revoked-text hints, the reply
// preview, and the composer input. Each row takes no height while hidden.
Item {
    id: body
    property var ctrl: null
    property real fontScale: 1.0
    readonly property var composer: ctrl ? ctrl.composer : null
    readonly property alias input: composerInput
    // The large editor and the staged picture's preview are made the first
    // time they open, not with every chat page, and kept after.
    property ChatExpandedInputView expandedInput: null
    property StagedImagePreview stagedPreview: null

    // Opens the large editor, at most one at a time.
    function openExpandedInput() {
        if (!body.composer || body.composer.expandedInputOpen || (body.expandedInput && body.expandedInput.opened))
            return;
        if (!body.expandedInput)
            body.expandedInput = expandedPart.createObject(body) as ChatExpandedInputView;
        body.expandedInput.open();
    }
    function previewStaged(source, name, index) {
        if (!body.stagedPreview)
            body.stagedPreview = previewPart.createObject(body) as StagedImagePreview;
        body.stagedPreview.openWith(source, name, index);
    }

    implicitHeight: column.implicitHeight
    implicitWidth: 400

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        spacing: 4

        MentionCandidateList {
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            mention: body.ctrl ? body.ctrl.mention : null
            fontScale: body.fontScale
            maxListHeight: Math.max(body.Window.height * 0.3, rowHeight)
        }

        ChatVisibleToPicker {
            id: visibleToPicker
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            composer: body.composer
            fontScale: body.fontScale
            maxHeight: Math.max(body.Window.height * 0.35, 100)
            onKeyboardLeft: composerInput.editor.forceActiveFocus(Qt.TabFocusReason)
        }

        ChatContextBar {
            objectName: "visible_to_indicator_bar"
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            visible: body.composer !== null && body.composer.visibleToIds.length > 0 && !body.composer.visibleToPickerOpen
            iconAsset: "assets/icons/eye.svg"
            title: body.composer ? I18n.t("chat_visible_to_bar_title").arg(body.composer.visibleToNames) : ""
            closeLabel: I18n.t("a11y_chat_visible_to_clear")
            fontScale: body.fontScale
            onCloseTriggered: body.composer.resetVisibleTo()
        }

        ChatContextBar {
            objectName: "chat_queue_edit_hint"
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            visible: body.composer !== null && body.composer.editingQueueEventId !== ""
            iconAsset: "assets/icons/info.svg"
            title: I18n.t("chat_editing_queue_task_hint")
            closeLabel: I18n.t("a11y_chat_queue_edit_cancel")
            fontScale: body.fontScale
            onCloseTriggered: body.composer.cancelQueueEdit()
        }

        ChatContextBar {
            objectName: "chat_revoked_reedit_bar"
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            visible: body.composer !== null && body.composer.revokedReeditText !== ""
            iconAsset: "assets/icons/info.svg"
            title: I18n.t("chat_revoked_message_hint")
            actionText: I18n.t("chat_revoked_message_reedit")
            closeLabel: I18n.t("a11y_chat_revoked_dismiss")
            fontScale: body.fontScale
            onActionTriggered: body.composer.reeditRevokedText()
            onCloseTriggered: body.composer.dismissRevokedText()
        }

        ChatContextBar {
            objectName: "chat_reply_preview_container"
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            visible: body.composer !== null && body.composer.hasReplyTarget
            iconAsset: "assets/icons/reply.svg"
            title: body.composer ? I18n.t("chat_replying_to").arg(body.composer.replyName) : ""
            subtitle: body.composer ? body.composer.replyPreview : ""
            closeLabel: I18n.t("a11y_chat_reply_cancel")
            fontScale: body.fontScale
            onCloseTriggered: body.composer.clearReplyTarget()
        }

        StagedAttachmentStrip {
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            attachments: body.ctrl ? body.ctrl.attachments : null
            onPreviewRequested: (source, name, index) => body.previewStaged(source, name, index)
        }

        AgentToolbarBar {
            Layout.fillWidth: true
            ctrl: body.ctrl
            textScale: body.fontScale
        }

        ChatComposerInput {
            id: composerInput
            Layout.fillWidth: true
            ctrl: body.ctrl
            fontScale: body.fontScale
            onExpandRequested: body.openExpandedInput()
            onVisibleToKeyboardEntered: visibleToPicker.focusFirst()
        }
    }

    Component {
        id: previewPart
        StagedImagePreview {
            // The preview has closed by then; the editor opens over the window.
            onEditRequested: index => { if (body.ctrl) body.ctrl.attachments.editStagedImageAt(index) }
        }
    }

    Component {
        id: expandedPart
        ChatExpandedInputView {
            ctrl: body.ctrl
            fontScale: body.fontScale
        }
    }
}
