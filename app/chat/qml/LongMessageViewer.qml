pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Nolu
import Nolu.Chat

// The whole text of a message beyond the render limit, in selectable chunks
// built as they scroll into view, with copy and close.
AppPopup {
    id: viewer
    objectName: "chat_long_message_viewer"
    // Screen readers announce the popup by this name.
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => I18n.t("common_expand"))
    // The shown text and its copy (LongMessageViewerState).
    property LongMessageViewerState viewerState: null
    readonly property string text: viewerState ? viewerState.fullText : ""
    readonly property bool copied: viewerState ? viewerState.copied : false
    readonly property var chunks: LongMessageChunks.split(viewer.text)

    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(720 + 2 * padding, (Overlay.overlay ? Overlay.overlay.width : 800) - 24)
    padding: Theme.spacingLarge
    background: Rectangle { radius: Theme.radiusLarge; color: Theme.surface }

    // Opens with a new state (nothing copied yet); none: stays closed.
    function openWith(state) {
        if (!state) return
        viewer.viewerState = state
        viewer.open()
    }

    contentHeight: column.implicitHeight

    ColumnLayout {
        id: column
        anchors.fill: parent
        Accessible.role: Accessible.Dialog
        Accessible.name: I18n.t("common_expand")
        spacing: Theme.spacingMedium
        Text {
            textFormat: Text.PlainText
            text: I18n.t("common_expand")
            font.pixelSize: Theme.fontTitleMedium
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        ListView {
            Layout.fillWidth: true
            // 72 % of the window, 180 to 720, and never taller than the
            // window leaves room for.
            Layout.preferredHeight: {
                const h = viewer.Overlay.overlay ? viewer.Overlay.overlay.height : 720
                return Math.min(Math.max(180, Math.min(720, h * 0.72)), Math.max(120, h - 160))
            }
            clip: true
            Accessible.role: Accessible.List
            Accessible.name: I18n.t("common_expand")
            model: viewer.chunks.length
            ScrollBar.vertical: ScrollBar { Accessible.name: I18n.t("common_expand") }
            delegate: TextEdit {
                required property int index
                objectName: "chat_long_message_chunk_" + index
                // Read out as the text it holds.
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                width: ListView.view.width
                text: viewer.chunks[index]
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                font.pixelSize: Theme.fontBodyMedium
                color: Theme.textBody
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            // No app dialog (whose Enter confirms): Enter presses the
            // focused button, as Space does.
            DialogButton {
                id: copyButton
                objectName: "chat_long_message_copy"
                text: I18n.t("common_copy")
                // The icon turns into a check mark once the text is on the
                // clipboard, for as long as the dialog stays open.
                contentItem: SvgIconLabel {
                    asset: viewer.copied ? "assets/icons/check.svg" : "assets/icons/copy.svg"
                    iconSize: 18
                    text: copyButton.text
                    font: copyButton.font
                    color: copyButton.Material.foreground
                }
                onClicked: if (viewer.viewerState) viewer.viewerState.copyAll()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
            DialogButton {
                objectName: "chat_long_message_close"
                text: I18n.t("common_close")
                neutral: true
                onClicked: viewer.close()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
        }
    }
}
