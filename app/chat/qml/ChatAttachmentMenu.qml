pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Chat

// The entries of the composer's attachment panel: a grid of 4 columns and at
// least two rows; every entry is inert while an upload runs.
Item {
    id: menu
    objectName: "chat_attachment_menu_panel"
    property bool uploading: false
    property bool isGroup: false
    property bool hideSendActive: false
    property bool browseRemote: false
    property bool voiceCall: false
    property bool voiceBrain: false
    signal activated(string id)

    readonly property var entries: ChatAttachmentMenuRules.entries(uploading, isGroup, hideSendActive, browseRemote,
                                                                   voiceCall, voiceBrain)
    implicitWidth: Math.min(300, parent ? parent.width : 300)
    implicitHeight: grid.implicitHeight

    Grid {
        id: grid
        columns: 4
        width: menu.width
        Repeater {
            model: menu.entries
            AbstractButton {
                id: cell
                required property var modelData
                objectName: modelData.controlKey
                width: menu.width / 4
                height: 76
                enabled: modelData.id !== ""
                visible: true
                text: modelData.labelKey !== "" ? I18n.t(modelData.labelKey) : ""
                Accessible.name: text
                activeFocusOnTab: modelData.id !== ""
                opacity: modelData.id !== "" && !modelData.enabled ? 0.45 : 1.0
                onClicked: if (modelData.enabled) menu.activated(modelData.id)
                contentItem: Column {
                    spacing: 4
                    visible: cell.modelData.id !== ""
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 40
                        height: 40
                        radius: Theme.radiusMedium
                        color: cell.modelData.active ? Theme.accentSurface : Theme.surfaceMuted
                        TintedSvgIcon { anchors.centerIn: parent; asset: "assets/icons/add.svg"; color: cell.modelData.active ? Theme.accent : Theme.textBody }
                    }
                    Text {
                        textFormat: Text.PlainText
                        width: cell.width - 4
                        horizontalAlignment: Text.AlignHCenter
                        text: cell.text
                        font.pixelSize: Theme.fontCaption
                        color: Theme.textBody
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                    }
                }
                background: Item {}
            }
        }
    }
}
