pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Conversations
import Nolu.AuditSkills

// One egg's details and its Install: the one agent that can take it installs
// at once; with more, the page's target dialog asks which.
AppPopup {
    id: dialog
    objectName: "eggDetailDialog"
    property EggsPondController controller: null
    property int row: -1
    property var egg: ({})
    property var candidates: []
    // More than one agent can take the egg: the page asks which.
    signal targetWanted(int row, var egg, var candidates)
    // Some agent of the user's can take the egg.
    readonly property bool installable: candidates.length > 0
    readonly property color tint: egg.tint !== undefined && egg.tint !== "" ? egg.tint : Theme.accent

    function openFor(index, item) {
        row = index
        egg = item
        candidates = controller ? controller.candidatesFor(index) : []
        open()
    }

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(parent ? parent.width - 2 * Theme.spacingLarge : 480, 480)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? Math.max(Theme.spacingLarge, (parent.height - height) / 2) : 0
    padding: Theme.spacingLarge
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => I18n.t("eggs_pond_detail_title"))
    background: Rectangle { color: Theme.surface; radius: Theme.radiusSheet }

    Column {
        width: parent.width
        spacing: Theme.spacingMedium
        Item {
            width: parent.width
            height: Math.max(detailTitle.implicitHeight, closeButton.height)
            Text {
                id: detailTitle
                anchors.left: parent.left
                anchors.right: closeButton.left
                anchors.verticalCenter: parent.verticalCenter
                text: I18n.t("eggs_pond_detail_title")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.fontTitleSmall
                font.weight: Font.Bold
                color: Theme.textPrimary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            TitleBarButton {
                id: closeButton
                objectName: "eggDetailClose"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                iconAsset: "assets/icons/close.svg"
                label: I18n.t("common_cancel")
                onActivated: dialog.close()
            }
        }
        Flickable {
            id: scroller
            width: parent.width
            // The dialog stays inside the window; a long description scrolls.
            height: Math.min(body.implicitHeight,
                             (dialog.parent ? dialog.parent.height : 600) - 2 * Theme.spacingLarge - 2 * dialog.padding - 140)
            contentHeight: body.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: body
                width: scroller.width
                spacing: Theme.spacingMedium
                Row {
                    width: parent.width
                    spacing: Theme.spacingMedium
                    Rectangle {
                        width: 52
                        height: 52
                        radius: 14
                        color: Qt.alpha(dialog.tint, 0.15)
                        Text { anchors.centerIn: parent; text: dialog.egg.emoji || ""; font.pixelSize: 26; textFormat: Text.PlainText }
                    }
                    Column {
                        width: parent.width - 52 - Theme.spacingMedium
                        spacing: 4
                        Text {
                            width: parent.width
                            text: dialog.egg.name || ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 16
                            font.weight: Font.Bold
                            color: Theme.textPrimary
                        }
                        Text {
                            objectName: "eggDetailVersion"
                            text: I18n.t("eggs_pond_detail_version").arg(String(dialog.egg.version || 0))
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.textSecondary
                        }
                        Rectangle {
                            width: countText.implicitWidth + 12
                            height: countText.implicitHeight + 6
                            radius: 6
                            color: Qt.alpha(Theme.success, 0.12)
                            Text {
                                id: countText
                                objectName: "eggDetailInstallCount"
                                anchors.centerIn: parent
                                text: I18n.t("eggs_pond_detail_install_count").arg(String(dialog.egg.installCount || 0))
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                                color: Theme.success
                            }
                        }
                    }
                }
                Text {
                    visible: (dialog.egg.vibe || "") !== ""
                    text: I18n.t("eggs_pond_detail_vibe")
                    textFormat: Text.PlainText
                    font.weight: Font.Bold
                    color: Theme.textPrimary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Rectangle {
                    objectName: "eggDetailVibe"
                    visible: (dialog.egg.vibe || "") !== ""
                    width: vibeText.implicitWidth + 12
                    height: vibeText.implicitHeight + 6
                    radius: 6
                    color: Theme.surfaceMuted
                    Text {
                        id: vibeText
                        anchors.centerIn: parent
                        text: dialog.egg.vibe || ""
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: Theme.textSecondary
                    }
                }
                Text {
                    text: I18n.t("eggs_pond_detail_description")
                    textFormat: Text.PlainText
                    font.weight: Font.Bold
                    color: Theme.textPrimary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    width: parent.width
                    text: dialog.egg.description || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    lineHeight: 1.45
                    color: Theme.textPrimary
                }
            }
        }
        Text {
            objectName: "eggNoAgent"
            visible: dialog.candidates.length === 0
            width: parent.width
            text: I18n.t("eggs_pond_no_agent")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textSecondary
        }
        Row {
            anchors.right: parent.right
            spacing: Theme.spacingSmall
            AppButton {
                objectName: "eggDetailCancel"
                // With no agent to install to, Escape and Return both leave.
                focus: !dialog.installable
                flat: true
                text: I18n.t("common_cancel")
                onClicked: dialog.close()
            }
            // A disabled button takes no hover: its holder shows why.
            Item {
                implicitWidth: installButton.implicitWidth
                implicitHeight: installButton.implicitHeight
                HoverHandler { id: installHover }
                ToolTip.visible: installHover.hovered && !dialog.installable
                ToolTip.text: I18n.t("eggs_pond_no_agent")
                AppButton {
                    id: installButton
                    objectName: "eggDetailInstall"
                    anchors.fill: parent
                    // Focused as the dialog opens: Return installs.
                    focus: dialog.installable
                    highlighted: true
                    enabled: dialog.installable && dialog.controller !== null && !dialog.controller.installing
                    text: I18n.t("eggs_pond_install")
                    Accessible.description: dialog.installable ? "" : I18n.t("eggs_pond_no_agent")
                    // One agent installs at once; with more the page asks which.
                    onClicked: {
                        dialog.close()
                        if (dialog.candidates.length === 1) dialog.controller.install(dialog.row, dialog.candidates[0].id)
                        else if (dialog.candidates.length > 1) dialog.targetWanted(dialog.row, dialog.egg, dialog.candidates)
                    }
                }
            }
        }
    }
}
