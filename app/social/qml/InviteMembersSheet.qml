pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu
import Nolu.Social

// The invite sheet: my agents and friends not yet in the group, ticked and
// added in one request. The ticks survive the search. By keyboard: type to
// search, Down into the list, Space ticks, Ctrl+Enter confirms.
FocusScope {
    id: sheet
    objectName: "inviteMembersSheet"
    property int dialogId: -1
    property InviteMembersController controller: null
    implicitHeight: column.implicitHeight
    Accessible.role: Accessible.Dialog
    Accessible.name: I18n.t("chat_invite_friends")

    Component.onCompleted: search.forceActiveFocus()
    Timer {
        id: closer
        interval: 0
        onTriggered: CoreViews.dialogs.close(sheet.dialogId, true)
    }
    Connections {
        target: sheet.controller
        function onCloseRequested() { closer.start() }
    }
    Shortcut {
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        enabled: sheet.controller !== null && sheet.controller.canConfirm
        onActivated: sheet.controller.confirm()
    }

    Column {
        id: column
        width: sheet.width
        spacing: Theme.spacingMedium

        Item {
            width: column.width
            height: Math.max(title.implicitHeight, confirm.implicitHeight)
            Row {
                id: title
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.spacingSmall
                TintedSvgIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    asset: "assets/icons/person_add.svg"
                    color: Theme.textSecondary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: I18n.t("chat_invite_friends")
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.pixelSize: Theme.fontTitleMedium
                    font.weight: Font.Bold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
            }
            DialogButton {
                id: confirm
                objectName: "inviteMembersConfirm"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: sheet.controller && sheet.controller.submitting ? "" : I18n.t("common_confirm")
                Accessible.name: I18n.t("common_confirm")
                // Busy, not disabled, while the invitation goes: a disabled
                // button gives up the keyboard.
                enabled: sheet.controller !== null && (sheet.controller.canConfirm || sheet.controller.submitting)
                busy: sheet.controller !== null && sheet.controller.submitting
                onClicked: sheet.controller.confirm()
                // 16 px on the ring's 36 px drawing.
                BusyIndicatorRing {
                    objectName: "inviteMembersProgress"
                    anchors.centerIn: parent
                    scale: 16 / 36
                    color: Theme.accent
                    visible: sheet.controller !== null && sheet.controller.submitting
                }
            }
        }

        TextField {
            id: search
            objectName: "inviteMembersSearch"
            width: column.width
            placeholderText: I18n.t("contacts_search")
            Accessible.name: I18n.t("contacts_search")
            selectByMouse: true
            onTextChanged: if (sheet.controller) sheet.controller.query = text
            onAccepted: KeyboardFocus.dismissActiveInput(search, list)
            Keys.onDownPressed: if (list.count > 0) list.forceActiveFocus()
        }

        Text {
            objectName: "inviteMembersEmpty"
            visible: list.count === 0
            width: column.width
            topPadding: Theme.spacingLarge
            bottomPadding: Theme.spacingLarge
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: I18n.t("chat_no_invitable_friends")
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodyMedium
        }

        ListView {
            id: list
            objectName: "inviteMembersList"
            visible: count > 0
            width: column.width
            height: Math.min(contentHeight, 56 * 8)
            clip: true
            activeFocusOnTab: true
            boundsBehavior: Flickable.StopAtBounds
            model: sheet.controller ? sheet.controller.candidates : null
            Accessible.role: Accessible.List
            Accessible.name: I18n.t("chat_invite_friends")
            ScrollBar.vertical: ScrollBar { Accessible.name: I18n.t("chat_invite_friends") }
            section.property: "section"
            section.delegate: Qt.createComponent("InviteSectionHeader.qml")
            Keys.onUpPressed: {
                if (currentIndex <= 0)
                    search.forceActiveFocus()
                else
                    decrementCurrentIndex()
            }
            Keys.onSpacePressed: if (currentItem) (currentItem as InviteCandidateRow).toggle()
            Keys.onReturnPressed: if (currentItem) (currentItem as InviteCandidateRow).toggle()

            delegate: InviteCandidateRow {
                width: list.width
                current: ListView.isCurrentItem
                listFocused: list.activeFocus
                busy: sheet.controller !== null && sheet.controller.submitting
                onToggled: {
                    list.currentIndex = index
                    sheet.controller.toggle(candidateId, isAgent)
                }
            }
        }
    }
}
