pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu
import Nolu.Social

// The members of an open group: the count, the all-muted badge, the add
// button for those who may invite, a search, and per member a menu of what
// the group's rules let me do to them. The rows follow the group while the
// sheet is open. By keyboard: type to search, Down into the list, Up and
// Down between members, Enter, the Menu key or Shift+F10 for the menu.
FocusScope {
    id: sheet
    objectName: "groupMembersSheet"
    property int dialogId: -1
    property GroupMembersController controller: null
    implicitHeight: column.implicitHeight
    Accessible.role: Accessible.Dialog
    Accessible.name: sheet.controller ? sheet.controller.headerText : I18n.t("chat_members")

    Component.onCompleted: search.forceActiveFocus()
    // Closes after the signal's handler: closing destroys this content.
    Timer {
        id: closer
        interval: 0
        onTriggered: CoreViews.dialogs.close(sheet.dialogId, true)
    }
    Connections {
        target: sheet.controller
        function onCloseRequested() { closer.start() }
    }

    function openMenuAt(row, at) {
        if (!row || row.actions.length === 0)
            return
        rowMenu.memberId = row.memberId
        rowMenu.memberType = row.memberType
        rowMenu.entries = row.actions
        rowMenu.popup(at.x, at.y)
    }

    Column {
        id: column
        width: sheet.width
        spacing: Theme.spacingMedium

        Item {
            width: column.width
            height: Math.max(header.implicitHeight, addButton.implicitHeight)
            Row {
                id: header
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.spacingSmall
                TintedSvgIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    asset: "assets/icons/group.svg"
                    color: Theme.textSecondary
                }
                Text {
                    objectName: "groupMembersHeader"
                    anchors.verticalCenter: parent.verticalCenter
                    text: sheet.controller ? sheet.controller.headerText : ""
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.pixelSize: Theme.fontTitleMedium
                    font.weight: Font.Bold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Rectangle {
                    objectName: "groupMembersMutedBadge"
                    visible: sheet.controller !== null && sheet.controller.allMembersMuted
                    anchors.verticalCenter: parent.verticalCenter
                    radius: height / 2
                    color: Qt.alpha(Theme.accent, 0.12)
                    width: badgeText.implicitWidth + 16
                    height: badgeText.implicitHeight + 6
                    Text {
                        id: badgeText
                        anchors.centerIn: parent
                        text: I18n.t("chat_group_all_members_muted_badge")
                        textFormat: Text.PlainText
                        color: Theme.accent
                        font.pixelSize: Theme.fontBodySmall
                    }
                }
            }
            AppButton {
                id: addButton
                objectName: "groupMembersAdd"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: sheet.controller !== null && sheet.controller.canInvite
                flat: true
                icon.source: Qt.resolvedUrl("qrc:/assets/icons/person_add.svg")
                text: I18n.t("chat_add_members")
                Accessible.name: text
                onClicked: sheet.controller.addMembers()
            }
        }

        TextField {
            id: search
            objectName: "groupMembersSearch"
            width: column.width
            placeholderText: I18n.t("contacts_search")
            Accessible.name: I18n.t("contacts_search")
            selectByMouse: true
            inputMethodHints: Qt.ImhNoPredictiveText
            onTextChanged: if (sheet.controller) sheet.controller.query = text
            onAccepted: KeyboardFocus.dismissActiveInput(search, list)
            Keys.onDownPressed: if (list.count > 0) list.forceActiveFocus()
        }

        Text {
            objectName: "groupMembersEmpty"
            visible: list.count === 0
            width: column.width
            topPadding: Theme.spacingLarge
            bottomPadding: Theme.spacingLarge
            horizontalAlignment: Text.AlignHCenter
            text: I18n.t("chat_members_empty")
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodyMedium
        }

        ListView {
            id: list
            objectName: "groupMembersList"
            visible: count > 0
            width: column.width
            height: Math.min(contentHeight, 56 * 8)
            clip: true
            keyNavigationWraps: false
            activeFocusOnTab: true
            boundsBehavior: Flickable.StopAtBounds
            model: sheet.controller ? sheet.controller.members : null
            Accessible.role: Accessible.List
            Accessible.name: sheet.controller ? sheet.controller.headerText : ""
            // Named as the list ("members" alone is a counter's word in some languages).
            ScrollBar.vertical: ScrollBar { Accessible.name: list.Accessible.name }
            Keys.onUpPressed: {
                if (currentIndex <= 0)
                    search.forceActiveFocus()
                else
                    decrementCurrentIndex()
            }
            Keys.onPressed: event => {
                const menuKey = event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))
                if (menuKey || event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                    const row = list.currentItem as GroupMemberRowView
                    if (row)
                        sheet.openMenuAt(row, row.mapToItem(null, row.width - 48, row.height))
                    event.accepted = true
                }
            }

            delegate: GroupMemberRowView {
                width: list.width
                current: ListView.isCurrentItem
                listFocused: list.activeFocus
                onMenuRequested: (at) => {
                    list.currentIndex = index
                    sheet.openMenuAt(this, at)
                }
            }
        }
    }

    AppMenu {
        id: rowMenu
        objectName: "groupMemberMenu"
        property string memberId: ""
        property int memberType: 1
        property var entries: []
        parent: Overlay.overlay
        // Named as the button that opens it.
        Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => I18n.t("chat_member_actions"))
        onClosed: list.forceActiveFocus()

        Instantiator {
            model: rowMenu.entries
            delegate: AppMenuItem {
                required property var modelData
                objectName: "groupMemberAction_" + modelData.id
                text: modelData.label
                Accessible.name: text
                Material.foreground: modelData.destructive ? Theme.error : Material.foreground
                onTriggered: sheet.controller.runAction(rowMenu.memberId, rowMenu.memberType, modelData.id)
            }
            onObjectAdded: (index, object) => rowMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => rowMenu.removeItem(object)
        }
    }
}
