pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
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

    contentItem: Column {
        spacing: Theme.spacingMedium
        Item {
            width: parent.width
            height: childrenRect.height
            Text {
                text: I18n.t("eggs_pond_detail_title")
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontTitleSmall
                font.weight: Font.Bold
                color: Theme.textPrimary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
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
                    text: I18n.t("eggs_pond_version").arg(dialog.egg.version || 0) + "  ·  🔥 " + (dialog.egg.installCount || 0)
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.textSecondary
                }
            }
        }
        Text {
            width: parent.width
            text: dialog.egg.description || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            lineHeight: 1.45
            color: Theme.textPrimary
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
                flat: true
                text: I18n.t("common_cancel")
                onClicked: dialog.close()
            }
            AppButton {
                objectName: "eggDetailInstall"
                // Focused as the dialog opens: Return installs.
                focus: true
                highlighted: true
                enabled: dialog.controller !== null && !dialog.controller.installing
                text: I18n.t("eggs_pond_install")
                // One agent installs at once; none: nothing to install to.
                onClicked: {
                    dialog.close()
                    if (dialog.candidates.length === 1) dialog.controller.install(dialog.row, dialog.candidates[0].id)
                    else if (dialog.candidates.length > 1) dialog.targetWanted(dialog.row, dialog.egg, dialog.candidates)
                }
            }
        }
    }
}
