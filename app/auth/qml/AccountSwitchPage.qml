pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import Nolu
import Nolu.Auth

// "/settings/accounts": the saved accounts, newest first; a tap switches,
// the bin removes, the last row adds an account. Back is always handled by
// the controller (signed out, it leads to "/login").
Page {
    id: page
    objectName: "accountSwitchPage"
    // A page is read out by its title (it shows its own heading).
    Accessible.name: I18n.t("account_switch_title")
    property var route: null
    readonly property AccountSwitchController controller: route ? route.object("accountSwitchController") : null
    readonly property bool busy: controller ? controller.busy : false

    Material.accent: Theme.accent
    background: Rectangle { color: Theme.pageBackground }
    // The banners keep clear of the title bar.
    readonly property real overlayTop: pageBar.height

    // Escape leaves as the back button does.
    Keys.onEscapePressed: pageBar.goBack()

    header: SignInPageHeader {
        id: pageBar
        title: I18n.t("account_switch_title")
        route: page.route
        showChips: false
        customBack: true
        onBackRequested: if (page.controller) page.controller.goBack()
    }

    Flickable {
        anchors.fill: parent
        contentHeight: card.height + 48
        clip: true
        visible: page.controller !== null && page.controller.loaded

        Rectangle {
            id: card
            x: 16
            y: 24
            width: parent.width - 32
            height: list.height
            radius: Theme.radiusSheet
            color: Theme.surface
            border.color: Theme.border

            Column {
                id: list
                width: parent.width

                Repeater {
                    model: page.controller ? page.controller.accounts : []
                    delegate: Item {
                        id: tile
                        required property var modelData
                        required property int index
                        objectName: "accountTile"
                        width: list.width
                        height: 72

                        // A list row to keyboards and screen readers: its
                        // title is its name; Space or Enter switches.
                        activeFocusOnTab: true
                        Accessible.role: Accessible.ListItem
                        Accessible.name: tile.modelData.title
                        Accessible.description: tile.modelData.current ? I18n.t("a11y_current_account")
                                                                       : tile.modelData.subtitle
                        Accessible.focusable: true
                        Accessible.selectable: true
                        Accessible.selected: tile.modelData.current
                        Accessible.onPressAction: page.controller.switchToUser(tile.modelData.userId)
                        Keys.onSpacePressed: page.controller.switchToUser(tile.modelData.userId)
                        Keys.onReturnPressed: page.controller.switchToUser(tile.modelData.userId)
                        Keys.onEnterPressed: page.controller.switchToUser(tile.modelData.userId)
                        Keys.onDeletePressed: page.controller.confirmRemoveUser(tile.modelData.userId)
                        FocusRing { anchors.margins: 2 }

                        MouseArea {
                            anchors.fill: parent
                            onClicked: page.controller.switchToUser(tile.modelData.userId)
                        }
                        AppAvatar {
                            id: avatar
                            x: 16
                            anchors.verticalCenter: parent.verticalCenter
                            size: 44
                            imageUrl: tile.modelData.avatarUrl
                            name: tile.modelData.initialSource === "" ? "?" : tile.modelData.initialSource
                        }
                        Column {
                            anchors.left: avatar.right
                            anchors.leftMargin: 12
                            anchors.right: trailing.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            Label {
                                Accessible.ignored: true
                                textFormat: Text.PlainText
                                width: parent.width
                                text: tile.modelData.title
                                font.pixelSize: Theme.fontTitleMedium
                                font.weight: Font.DemiBold
                                color: Theme.textPrimary
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                wrapMode: Text.Wrap
                            }
                            Label {
                                Accessible.ignored: true
                                textFormat: Text.PlainText
                                visible: text !== ""
                                width: parent.width
                                text: tile.modelData.subtitle
                                font.pixelSize: Theme.fontBodyMedium
                                color: tile.modelData.expired ? Theme.error : Theme.textMuted
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                wrapMode: Text.Wrap
                            }
                        }
                        Row {
                            id: trailing
                            anchors.right: parent.right
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            Label {
                                textFormat: Text.PlainText
                                visible: tile.modelData.current
                                objectName: "accountCurrentMark"
                                Accessible.ignored: true
                                text: "✓"
                                color: Theme.accent
                                font.pixelSize: Theme.fontSection
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            AppToolButton {
                                id: removeButton
                                objectName: "accountRemove"
                                focusPolicy: Qt.StrongFocus
                                Accessible.name: I18n.t("account_switch_remove_title")
                                ToolTip.text: Accessible.name
                                ToolTip.visible: hovered
                                ToolTip.delay: 600
                                onClicked: page.controller.confirmRemoveUser(tile.modelData.userId)
                                TintedSvgIcon {
                                    anchors.centerIn: parent
                                    width: 20
                                    height: 20
                                    asset: "assets/icons/close.svg"
                                    color: Theme.textMuted
                                }
                            }
                        }
                        Rectangle {
                            anchors.bottom: parent.bottom
                            x: 72
                            width: parent.width - 72
                            height: 1
                            color: Theme.divider
                        }
                    }
                }
                Item {
                    objectName: "addAccountTile"
                    width: list.width
                    height: 68
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: I18n.t("account_switch_add_account")
                    Accessible.focusable: true
                    Accessible.onPressAction: page.controller.addAccountIfIdle()
                    Keys.onSpacePressed: page.controller.addAccountIfIdle()
                    Keys.onReturnPressed: page.controller.addAccountIfIdle()
                    Keys.onEnterPressed: page.controller.addAccountIfIdle()
                    FocusRing { anchors.margins: 2 }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: page.controller.addAccountIfIdle()
                    }
                    Rectangle {
                        id: plus
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        width: 44
                        height: 44
                        radius: Theme.radiusMedium
                        color: Theme.surfaceMuted
                        Label { Accessible.ignored: true; textFormat: Text.PlainText; anchors.centerIn: parent; text: "+"; font.pixelSize: Theme.fontHeadline; color: Theme.textSecondary }
                    }
                    Label {
                        Accessible.ignored: true
                        textFormat: Text.PlainText
                        anchors.left: plus.right
                        anchors.leftMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: I18n.t("account_switch_add_account")
                        font.pixelSize: Theme.fontTitleMedium
                        color: Theme.textPrimary
                    }
                }
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        visible: page.busy
        color: Theme.scrimLight
        MouseArea { anchors.fill: parent }
        BusyIndicator { anchors.centerIn: parent; running: page.busy }
    }
}
