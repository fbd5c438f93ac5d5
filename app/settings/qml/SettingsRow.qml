import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu
import Nolu.Settings

// One entry of a settings card: the icon tile, the title (and a second
// line), the value at the trailing end and a chevron when it opens
// something. Enter, Space or a click activates it; while `busy` a small ring
// stands before the value and nothing reacts.
Item {
    id: row
    property string iconAsset: ""
    property color iconTint: Theme.accent
    property string title: ""
    property string subtitle: ""
    property int subtitleLines: 1
    property string value: ""
    property bool opens: true
    property bool busy: false
    property bool interactive: true
    property bool divider: true
    property color titleColour: Theme.textPrimary
    property bool centred: false
    // Views at the trailing end, before the value (a swatch, a switch).
    default property alias trailing: trailingSlot.data
    signal activated()

    readonly property bool active: interactive && enabled && !busy
    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(56, layout.implicitHeight + 20)
    activeFocusOnTab: interactive && enabled
    Accessible.role: Accessible.Button
    Accessible.name: value !== "" ? title + ", " + value : (subtitle !== "" ? title + ", " + subtitle : title)
    Accessible.onPressAction: if (row.active) row.activated()
    Keys.onReturnPressed: if (row.active) row.activated()
    Keys.onEnterPressed: if (row.active) row.activated()
    Keys.onSpacePressed: if (row.active) row.activated()

    // In a card, the first and last rows round their ends with the card's
    // corners, and the highlight and focus ring stay inside its edge.
    readonly property SettingsCardRows cardRows: row.parent as SettingsCardRows
    readonly property bool endsCardTop: cardRows !== null && y < 0.5
    readonly property bool endsCardBottom: cardRows !== null && y + height > cardRows.height - 0.5
    readonly property real cardEdge: cardRows !== null ? cardRows.edgeWidth : 0
    readonly property real endRadius: cardRows !== null ? Math.max(0, cardRows.cornerRadius - cardEdge) : 0

    CardRowHighlight {
        cardRadius: row.cardRows !== null ? row.cardRows.cornerRadius : 0
        cardEdge: row.cardEdge
        roundTop: row.endsCardTop
        roundBottom: row.endsCardBottom
        visible: mouse.pressed || (hover.hovered && row.active)
    }
    HoverHandler { id: hover }
    MouseArea {
        id: mouse
        anchors.fill: parent
        enabled: row.active
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: row.activated()
    }

    RowLayout {
        id: layout
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: Theme.spacingMedium
        anchors.rightMargin: Theme.spacingMedium
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.spacingMedium

        SettingsIconTile {
            visible: row.iconAsset !== ""
            asset: row.iconAsset
            tint: row.iconTint
        }
        Column {
            Layout.fillWidth: true
            spacing: 2
            Text {
                width: parent.width
                text: row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                horizontalAlignment: row.centred ? Text.AlignHCenter : Text.AlignLeft
                color: row.interactive ? row.titleColour : Theme.textDisabled
                font.pixelSize: Theme.fontBodyLarge
                Accessible.ignored: true
            }
            Text {
                width: parent.width
                visible: row.subtitle !== ""
                text: row.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: row.subtitleLines
                elide: Text.ElideRight
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodySmall
                Accessible.ignored: true
            }
        }
        SettingsSpinner {
            visible: row.busy
        }
        Row {
            id: trailingSlot
            spacing: Theme.spacingXSmall
            Layout.alignment: Qt.AlignVCenter
        }
        Text {
            visible: row.value !== ""
            Layout.maximumWidth: 150
            text: row.value
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignRight
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodyMedium
            Accessible.ignored: true
        }
        TintedSvgIcon {
            visible: row.opens
            width: 18
            height: 18
            asset: "assets/icons/chevron_right.svg"
            color: Theme.textPrimary
            opacity: 0.4
        }
    }

    Rectangle {
        visible: row.divider
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: Theme.spacingMedium
        height: 1
        color: Theme.divider
    }
    FocusRing {
        anchors.margins: 1
        radius: row.endsCardTop || row.endsCardBottom ? Math.max(6, row.endRadius) : 6
    }
}
