pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Chat

// The entries of the composer's attachment panel: a grid of 4 columns and at
// least two rows; every entry is inert while an upload runs. A scope, so the
// composer can tell whether the keyboard is in it.
FocusScope {
    id: menu
    objectName: "chat_attachment_menu_panel"
    property bool uploading: false
    property bool isGroup: false
    property bool hideSendActive: false
    property bool browseRemote: false
    property bool voiceCall: false
    property bool voiceBrain: false
    signal activated(string id)

    function iconFor(id) {
        switch (id) {
        case "hideSend": return "assets/icons/eye.svg";
        case "image": return "assets/icons/image.svg";
        case "video": return "assets/icons/video.svg";
        case "file": return "assets/icons/file.svg";
        case "browseRemote": return "assets/icons/folder.svg";
        case "voiceCall":
        case "voiceBrain": return "assets/icons/call.svg";
        }
        return "assets/icons/add.svg";
    }

    // Opened from the keyboard: the first entry that can be used takes it.
    function focusFirst() {
        for (let i = 0; i < cells.count; ++i) {
            const cell = cells.itemAt(i) as Item;
            if (cell && cell.enabled) {
                cell.forceActiveFocus(Qt.TabFocusReason);
                return;
            }
        }
    }

    readonly property var entries: ChatAttachmentMenuRules.entries(uploading, isGroup, hideSendActive, browseRemote,
                                                                   voiceCall, voiceBrain)
    implicitWidth: Math.min(300, parent ? parent.width : 300)
    implicitHeight: grid.implicitHeight

    Grid {
        id: grid
        columns: 4
        width: menu.width
        Repeater {
            id: cells
            model: menu.entries
            AbstractButton {
                id: cell
                required property var modelData
                readonly property bool filler: modelData.id === ""
                objectName: filler ? "" : modelData.controlKey
                width: menu.width / 4
                height: 76
                enabled: !filler && modelData.enabled
                text: modelData.labelKey !== "" ? I18n.t(modelData.labelKey) : ""
                Accessible.name: text
                Accessible.ignored: filler
                activeFocusOnTab: !filler
                focusPolicy: filler ? Qt.NoFocus : Qt.StrongFocus
                opacity: !filler && !modelData.enabled ? 0.45 : 1.0
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: if (modelData.enabled) menu.activated(modelData.id)
                contentItem: Column {
                    spacing: 4
                    visible: !cell.filler
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 40
                        height: 40
                        radius: Theme.radiusMedium
                        color: cell.modelData.active ? Theme.accentSurface : Theme.surfaceMuted
                        border.width: cell.visualFocus ? 2 : 0
                        border.color: Theme.accent
                        TintedSvgIcon {
                            anchors.centerIn: parent
                            asset: menu.iconFor(cell.modelData.id)
                            color: cell.modelData.active ? Theme.accent : Theme.textBody
                        }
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
                        Accessible.ignored: true
                    }
                }
                background: Item {}
            }
        }
    }
}
