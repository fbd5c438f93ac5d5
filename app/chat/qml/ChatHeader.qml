pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Nolu
import Nolu.Chat

// The chat's top bar: back, avatar, title and (for groups) the member line
// coloured by the link state, and the delegate toggle; while messages are
// selected, the selection bar with the count. It holds what the chat menu
// opens after closing: the agent and notification sheets and the rename
// prompt.
Rectangle {
    id: header
    objectName: "chatHeader"
    property ChatCtrl ctrl
    property real textScale: 1.0
    // The session actions of the chat menu (none: no menu button).
    property var menuActions: null
    // Runs the page's back guard.
    signal backRequested
    signal titleTapped
    signal forwardCardRequested

    readonly property bool selecting: ctrl !== null && ctrl.selectionMode
    implicitHeight: Theme.appBarHeight > 0 ? Theme.appBarHeight : 44
    z: 2
    color: Theme.surface

    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.divider }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.spacingSmall
        anchors.rightMargin: Theme.spacingSmall
        spacing: Theme.spacingSmall
        visible: !header.selecting

        AppBarToolButton {
            id: backButton
            objectName: "chatBackButton"
            Accessible.name: I18n.t("a11y_back")
            ToolTip.text: I18n.t("a11y_back")
            ToolTip.visible: hovered || visualFocus
            onClicked: header.backRequested()
            contentItem: TintedSvgIcon { asset: "assets/icons/chevron_left.svg"; width: 20; height: 20; color: Theme.textPrimary }
        }

        // Title area: a tap on the avatar or the title opens the chat's
        // information (the group's page, or the peer's profile); so do Tab
        // and Return or Space.
        Item {
            id: titleArea
            objectName: "chatHeaderTitleArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: titleText.text + (subtitle.visible ? ", " + subtitle.text : "")
            Accessible.focusable: true
            Accessible.onPressAction: header.titleTapped()
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                    header.titleTapped()
                    event.accepted = true
                }
            }
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: header.titleTapped() }
            // Around the avatar and the title, within the header's height.
            FocusRing {
                objectName: "chatHeaderTitleFocusRing"
                anchors.leftMargin: -3
                anchors.rightMargin: -3
                anchors.topMargin: 2
                anchors.bottomMargin: 2
            }
            RowLayout {
                anchors.fill: parent
                spacing: Theme.spacingSmall
                AppAvatar {
                    objectName: "chatHeaderAvatar"
                    Layout.alignment: Qt.AlignVCenter
                    size: 36
                    isGroup: header.ctrl !== null && header.ctrl.sessionType === "group"
                    members: header.ctrl ? header.ctrl.headerAvatarMembers : []
                    name: header.ctrl ? header.ctrl.headerTitle : ""
                    colour: CoreViews.paletteColorFor(header.ctrl ? header.ctrl.headerAvatarSeed : "")
                    imageUrl: header.ctrl && header.ctrl.sessionType !== "group" ? header.ctrl.peerAvatarUrl : ""
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 0
                    Text {
                        id: titleText
                        objectName: "chatHeaderTitle"
                        Layout.fillWidth: true
                        text: header.ctrl ? header.ctrl.sessionTitle : ""
                        font.pixelSize: 15 * header.textScale
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        textFormat: Text.PlainText
                    }
                    Text {
                        id: subtitle
                        objectName: "chatHeaderSubtitle"
                        Layout.fillWidth: true
                        visible: text !== ""
                        // Re-read on a language change: the count and the agent's
                        // state are translated. A chat with an agent says what it
                        // is doing (or whether it is online).
                        readonly property string agentState: header.ctrl && I18n.localeTag !== "" ? header.ctrl.agentStateText : ""
                        text: agentState !== "" ? agentState
                              : (header.ctrl && I18n.localeTag !== "" ? header.ctrl.headerSubtitle.trim() : "")
                        font.pixelSize: 11 * header.textScale
                        color: header.ctrl && header.ctrl.agentWorking ? Theme.activity
                               : (header.ctrl ? header.ctrl.headerSubtitleColor : Theme.textMuted)
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                    }
                }
            }
        }

        // A call an agent answers for the user in this chat: watch it.
        AppBarToolButton {
            id: listenEntry
            objectName: "chatListenEntry"
            visible: header.ctrl !== null && header.ctrl.delegatedCallListenable
            Accessible.name: I18n.t("call_listen_entry")
            ToolTip.text: I18n.t("call_listen_entry")
            ToolTip.visible: hovered || visualFocus
            onClicked: header.ctrl.listenToDelegatedCall()
            contentItem: TintedSvgIcon {
                asset: "assets/icons/mic.svg"
                width: 22
                height: 22
                color: Theme.voiceDelegate
            }
        }

        AppBarToolButton {
            id: delegateToggle
            objectName: "chatDelegateToggle"
            visible: header.ctrl !== null && header.ctrl.hasDelegate
            Accessible.name: I18n.t("chat_delegate_toggle")
            ToolTip.text: I18n.t("chat_delegate_toggle")
            ToolTip.visible: hovered || visualFocus
            onClicked: header.ctrl.toggleDelegatePanel()
            contentItem: TintedSvgIcon {
                asset: "assets/icons/nav_ai.svg"
                width: 22
                height: 22
                color: Theme.accent
                opacity: header.ctrl && header.ctrl.delegatePanelOpen ? 1.0 : 0.55
            }
        }

        AppBarToolButton {
            id: menuButton
            objectName: "chatMenuButton"
            visible: header.menuActions !== null
            Accessible.name: I18n.t("chat_menu")
            ToolTip.text: I18n.t("chat_menu")
            ToolTip.visible: hovered || visualFocus
            onClicked: {
                if (!header.sessionMenu)
                    header.sessionMenu = sessionMenuPart.createObject(menuButton) as ChatSessionMenu
                header.sessionMenu.popup(menuButton, 0, menuButton.height)
            }
            contentItem: TintedSvgIcon { asset: "assets/icons/more.svg"; width: 22; height: 22; color: Theme.textPrimary }
        }
    }

    // Selection bar: made the first time messages are selected.
    readonly property Item selectionBar: selectionBarPart.item
    FirstShowPart {
        id: selectionBarPart
        when: header.selecting
        into: header
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: Theme.spacingSmall
            anchors.rightMargin: Theme.spacingSmall
            visible: header.selecting
            AppBarToolButton {
                id: selectionClose
                objectName: "chatSelectionClose"
                Accessible.name: I18n.t("chat_selection_exit")
                ToolTip.text: I18n.t("chat_selection_exit")
                ToolTip.visible: hovered || visualFocus
                onClicked: header.ctrl.exitChatSelection()
                contentItem: TintedSvgIcon { asset: "assets/icons/close.svg"; width: 20; height: 20; color: Theme.textPrimary }
            }
            Text {
                objectName: "chatSelectionTitle"
                Layout.fillWidth: true
                text: I18n.t("chat_forward_selected_count").arg(header.ctrl ? header.ctrl.selectedCount : 0)
                font.pixelSize: 15 * header.textScale
                font.weight: Font.DemiBold
                color: Theme.textPrimary
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
            AppButton {
                id: selectionCancel
                objectName: "chatSelectionCancel"
                flat: true
                text: I18n.t("common_cancel")
                font.capitalization: Font.MixedCase
                Accessible.name: text
                onClicked: header.ctrl.exitChatSelection()
            }
        }
    }

    // The menu and the sheets it opens are made the first time they are
    // asked for, not with every chat page.
    property ChatSessionMenu sessionMenu: null
    property ChatNotificationSheet notificationSheet: null
    property ChatDelegateAgentSheet delegateSheet: null
    property ChatDelegateAgentSheet voiceDelegateSheet: null
    property Dialog renameDialog: null

    function opened(made, part) {
        const popup = made ?? part.createObject(header)
        popup.open()
        return popup
    }

    // A refused rename opens the prompt again with the name typed.
    Connections {
        target: header.menuActions
        function onRenameRefused(text) {
            renameState.title = text
            header.renameDialog = header.opened(header.renameDialog, renamePart)
        }
    }

    Component {
        id: sessionMenuPart
        ChatSessionMenu {
            actions: header.menuActions
            chat: header.ctrl
            onForwardCardRequested: header.forwardCardRequested()
            onDelegatePickRequested: header.delegateSheet = header.opened(header.delegateSheet, delegatePart)
            onVoiceDelegatePickRequested: header.voiceDelegateSheet = header.opened(header.voiceDelegateSheet, voiceDelegatePart)
            onNotificationsRequested: header.notificationSheet = header.opened(header.notificationSheet, notificationPart)
            onRenameRequested: {
                renameState.title = header.menuActions ? header.menuActions.sessionTitle : ""
                header.renameDialog = header.opened(header.renameDialog, renamePart)
            }
        }
    }

    Component {
        id: notificationPart
        ChatNotificationSheet { actions: header.menuActions }
    }

    Component {
        id: delegatePart
        ChatDelegateAgentSheet { chat: header.ctrl }
    }

    Component {
        id: voiceDelegatePart
        ChatDelegateAgentSheet {
            objectName: "chatVoiceDelegateAgentSheet"
            chat: header.ctrl
            voiceOnly: true
        }
    }

    // What the rename prompt reads (Dialog's own header hides the id of this
    // one inside it).
    QtObject {
        id: renameState
        property string title: ""
        readonly property var actions: header.menuActions
    }

    Component {
        id: renamePart
        Dialog {
            id: dialog
            objectName: "chatRenameDialog"
            parent: Overlay.overlay
            anchors.centerIn: parent
            width: Math.min(400, parent ? parent.width - 32 : 400)
            modal: true
            Overlay.modal: PopupScrim {}
            title: I18n.t("chat_rename")
            // The style's face without its shadow effect, through which the
            // software renderer drew no face (the field lay on the scrim).
            background: Rectangle {
                radius: 2
                color: dialog.Material.dialogColor
            }
            // The app's own buttons: the style's standard ones read Qt's
            // untranslated English in capitals and hide the keyboard focus.
            footer: DialogButtonBox {
                DialogButton {
                    objectName: "chatRenameCancel"
                    neutral: true
                    text: I18n.t("common_cancel")
                    onClicked: dialog.reject()
                }
                DialogButton {
                    objectName: "chatRenameConfirm"
                    text: I18n.t("common_confirm")
                    onClicked: dialog.accept()
                }
            }
            onAboutToShow: renameField.text = renameState.title
            onAccepted: if (renameState.actions && renameField.text.trim() !== "") renameState.actions.chooseRename(renameField.text)
            onOpened: renameField.forceActiveFocus()
            ColumnLayout {
                anchors.fill: parent
                spacing: Theme.spacingSmall
                Accessible.role: Accessible.Dialog
                Accessible.name: dialog.title
                TextField {
                    id: renameField
                    objectName: "chatRenameField"
                    Layout.fillWidth: true
                    maximumLength: 255
                    placeholderText: I18n.t("chat_rename_input_hint")
                    Accessible.name: I18n.t("chat_rename")
                    selectByMouse: true
                    onAccepted: dialog.accept()
                }
                Text {
                    Layout.fillWidth: true
                    text: I18n.t("chat_rename_empty_hint")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.textHint
                    font.pixelSize: Theme.fontBodySmall
                }
            }
        }
    }
}
