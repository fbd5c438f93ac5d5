import QtQuick
import QtQuick.Controls
import Nolu

// The head of a card that folds: the tile, the label, an optional badge and
// at the end the toggle text with a chevron (up while unfolded). When it
// folds at all, a tap, Space or Enter flips it.
AbstractButton {
    id: head
    property string asset
    property color tone: Theme.accent
    property string label
    property string toggleText
    property bool expanded: false
    property bool foldable: true
    property string badge
    property real scale: 1.0
    property bool reachable: true
    readonly property color ink: Theme.toneInk(tone, Theme.pageBackground)
    width: parent ? parent.width : implicitWidth
    enabled: foldable
    activeFocusOnTab: foldable && reachable
    focusPolicy: foldable ? Qt.StrongFocus : Qt.NoFocus
    hoverEnabled: foldable
    readonly property int shownRole: foldable ? Accessible.Button : Accessible.StaticText
    Accessible.role: shownRole
    // Qt 6.4 gives a Control its type's role once a screen reader runs.
    Accessible.onRoleChanged: Accessible.role = shownRole
    onShownRoleChanged: Accessible.role = shownRole
    Accessible.name: foldable ? label + ", " + toggleText : label
    Keys.onReturnPressed: if (foldable) clicked()
    Keys.onEnterPressed: if (foldable) clicked()
    padding: 0
    background: Item {}
    FocusRing { radius: 8 }
    contentItem: Item {
        implicitHeight: 32 * head.scale
        CardIconTile {
            asset: head.asset
            tone: head.tone
            scale: head.scale
        }
        Row {
            x: 32 * head.scale + 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Text {
                text: head.label
                font.pixelSize: 13 * head.scale
                font.weight: Font.Bold
                color: Theme.textPrimary
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
            }
            Rectangle {
                visible: head.badge !== ""
                width: Math.max(height, children[0].implicitWidth + 10)
                height: children[0].implicitHeight + 4
                radius: height / 2
                // Under text, the accent takes its shade for fills, another
                // tone its ink.
                color: Qt.colorEqual(head.tone, Theme.accent) ? Theme.accentFill : head.ink
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    anchors.centerIn: parent
                    text: head.badge
                    font.pixelSize: 10 * head.scale
                    font.weight: Font.Bold
                    color: Theme.onAccentFill
                    textFormat: Text.PlainText
                }
            }
        }
        Row {
            visible: head.foldable
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                text: head.toggleText
                font.pixelSize: 11.5 * head.scale
                color: head.ink
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
            }
            TintedSvgIcon {
                width: 16 * head.scale
                height: width
                asset: head.expanded ? "assets/icons/chevron_up.svg" : "assets/icons/chevron_down.svg"
                color: head.ink
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
