pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu
import Nolu.Chat

// The input area: the attachment toggle, the text input that grows to 120
// px, the expand button over its corner while the text is long, the send
// button, and the panel slot below. Enter breaks the line; Ctrl+Enter (or
// Meta+Enter) sends. Every rule is the composer controller's.
Rectangle {
    id: area
    objectName: "chat_input_area_container"
    property var ctrl: null
    property real fontScale: 1.0
    readonly property var composer: ctrl ? ctrl.composer : null
    readonly property bool uploading: composer !== null && composer.uploading
    readonly property alias editor: input
    signal expandRequested()
    // The visible-to choice was opened from the keyboard: its list takes it.
    signal visibleToKeyboardEntered()

    // Pictures and videos first ask where they come from; the panel closes
    // before the sheet shows.
    function runAttachmentEntry(id) {
        if (!area.composer)
            return;
        if (id === "hideSend") {
            const open = area.composer.visibleToPickerOpen;
            const byKeyboard = panelSlot.panel !== null && panelSlot.panel.activeFocus;
            area.composer.closeAttachmentPanel();
            area.composer.setVisibleToPickerOpen(!open);
            if (byKeyboard && area.composer.visibleToPickerShown)
                area.visibleToKeyboardEntered();
        } else if (id === "image" || id === "video") {
            area.composer.closeAttachmentPanel();
            if (!area.sourceSheet)
                area.sourceSheet = sourceSheetPart.createObject(area) as ChatAttachmentSourceSheet;
            area.sourceSheet.openFor(id);
        } else if (id === "file") {
            area.ctrl.attachments.pickAndSendFile();
        } else if (id === "browseRemote") {
            area.ctrl.actions.browseRemoteFiles();
        } else if (id === "voiceCall") {
            area.composer.closeAttachmentPanel();
            area.ctrl.startVoiceCall();
        } else if (id === "voiceBrain") {
            area.composer.closeAttachmentPanel();
            area.ctrl.startVoiceBrainCall();
        }
    }

    // The sheet and the panel are made the first time they open, not with
    // every chat page, and kept after.
    property ChatAttachmentSourceSheet sourceSheet: null
    Component {
        id: sourceSheetPart
        ChatAttachmentSourceSheet {
            cameraAvailable: area.ctrl !== null && area.ctrl.attachments.cameraAvailable
            onChosen: (kind, fromCamera) => area.ctrl.attachments.pickFromSource(kind, fromCamera)
            onClosed: input.forceActiveFocus()
        }
    }

    implicitHeight: column.implicitHeight + 16
    color: Theme.surface

    ComposerInputBridge {
        editor: input
        composer: area.composer
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 8
        spacing: 6

        Label {
            id: tooLong
            objectName: "chat_input_too_long"
            Layout.fillWidth: true
            visible: area.composer !== null && area.composer.inputTooLong
            // Counted only while over the limit: typing must not pay for it.
            text: visible ? I18n.t("chat_input_too_long").arg(area.composer.codePoints).arg(area.composer.maxCodePoints) : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Math.round(12 * area.fontScale)
            color: Theme.errorText
            Accessible.role: Accessible.AlertMessage
            // Qt 6.4 gives a Control its type's role once a screen reader runs.
            Accessible.onRoleChanged: Accessible.role = Accessible.AlertMessage
            Accessible.name: text
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 4

            ComposerIconButton {
                id: attachToggle
                objectName: "chat_attachment_menu_toggle_button"
                Layout.alignment: Qt.AlignBottom
                iconAsset: "assets/icons/add.svg"
                label: I18n.t("a11y_chat_attachment_toggle")
                busy: area.uploading
                // From the keyboard the panel takes it: its entries come after
                // the send button, and leaving the input closes the panel.
                onClicked: {
                    const byKeyboard = visualFocus;
                    area.composer.toggleAttachmentPanel();
                    if (byKeyboard && panelSlot.open && panelSlot.panel)
                        panelSlot.panel.focusFirst();
                }
            }

            Rectangle {
                id: inputFrame
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignBottom
                implicitHeight: Math.min(Math.max(input.implicitHeight, 36), 120)
                radius: Theme.radiusMedium
                color: Theme.surfaceMuted
                border.width: input.activeFocus ? 1 : 0
                border.color: Theme.accent

                ScrollView {
                    id: scroller
                    // Its bars are read out with the field they scroll.
                    ScrollBar.vertical.Accessible.name: I18n.t("a11y_scroll_vertical").arg(I18n.t("chat_send_placeholder"))
                    ScrollBar.horizontal.Accessible.name: I18n.t("a11y_scroll_horizontal").arg(I18n.t("chat_send_placeholder"))
                    anchors.fill: parent
                    Accessible.name: I18n.t("chat_send_placeholder")
                    anchors.rightMargin: expandPart.item !== null && expandPart.item.visible ? 28 : 0
                    TextArea {
                        id: input
                        objectName: "chat_input_field"
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        readOnly: area.uploading
                        placeholderText: I18n.t("chat_send_placeholder")
                        font.pixelSize: Math.round(14 * area.fontScale)
                        color: Theme.textPrimary
                        background: null
                        leftPadding: 10
                        rightPadding: 10
                        topPadding: 8
                        bottomPadding: 8
                        selectByMouse: true
                        activeFocusOnTab: true
                        Accessible.name: I18n.t("chat_send_placeholder")
                        // Tab moves the focus on, as everywhere else, instead of
                        // typing a tab: the keyboard alone could not leave otherwise.
                        Keys.onTabPressed: input.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                        Keys.onBacktabPressed: input.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                    }
                }

                // Made the first time the text runs over several lines.
                FirstShowPart {
                    id: expandPart
                    when: area.composer !== null && area.composer.inputMultiline
                    into: inputFrame
                    ComposerIconButton {
                        objectName: "chat_input_expand_button"
                        anchors.top: parent.top
                        anchors.right: parent.right
                        anchors.topMargin: 2
                        anchors.rightMargin: 2
                        implicitWidth: 28
                        implicitHeight: 28
                        iconSize: 16
                        visible: area.composer !== null && area.composer.inputMultiline
                        iconAsset: "assets/icons/expand.svg"
                        label: I18n.t("chat_input_expand")
                        onClicked: area.expandRequested()
                    }
                }
            }

            ComposerIconButton {
                id: send
                objectName: "chat_send_button"
                Layout.alignment: Qt.AlignBottom
                iconAsset: "assets/icons/send.svg"
                label: I18n.t("a11y_chat_send")
                tint: Theme.accent
                enabled: area.composer !== null && !area.composer.inputTooLong
                busy: area.uploading
                onClicked: area.ctrl.submitComposer()
            }
        }

        // The attachment panel's slot: the visible-to choice (groups),
        // pictures, videos and files.
        // Its height follows the panel over 180 ms, anchored at the top; the
        // entries themselves show and hide at once.
        Item {
            id: panelSlot
            objectName: "chat_attachment_panel_slot"
            readonly property bool open: area.composer !== null && area.composer.attachmentPanelOpen
            readonly property ChatAttachmentMenu panel: panelPart.item as ChatAttachmentMenu
            Layout.fillWidth: true
            Layout.maximumWidth: 300
            Layout.preferredHeight: open && panel ? panel.implicitHeight : 0
            visible: open || Layout.preferredHeight > 0
            clip: true
            Behavior on Layout.preferredHeight {
                NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
            }
            // Closed with the keyboard in it (Escape, an entry run): back to
            // the button that opened it, not to nowhere.
            onOpenChanged: if (!open && panel && panel.activeFocus) attachToggle.forceActiveFocus(Qt.TabFocusReason)
            // Made in the event that first opens it, so it shows in that frame.
            FirstShowPart {
                id: panelPart
                when: panelSlot.open
                into: panelSlot
                ChatAttachmentMenu {
                    anchors.top: parent.top
                    width: parent.width
                    visible: panelSlot.open
                    uploading: area.uploading
                    isGroup: area.ctrl !== null && area.ctrl.sessionType === "group"
                    hideSendActive: area.composer !== null && (area.composer.visibleToIds.length > 0 || area.composer.visibleToPickerOpen)
                    browseRemote: area.ctrl !== null && area.ctrl.remoteBrowseEntry
                    voiceCall: area.ctrl !== null && area.ctrl.voiceCallEntry
                    voiceBrain: area.ctrl !== null && area.ctrl.voiceBrainEntry
                    onActivated: id => area.runAttachmentEntry(id)
                }
            }
        }
    }
}
