import QtQuick
import Nolu

// One entry of the contacts tab's action card: a tinted tile with the icon,
// the label, a red count when given, and a chevron.
Rectangle {
    id: entry
    property string iconAsset: ""
    property color tint: Theme.accent
    property string label: ""
    property int count: -1
    property bool showDivider: true
    // Where the entry ends its card, which rounds its highlight there.
    property bool firstInCard: false
    property bool lastInCard: false
    signal activated()

    implicitHeight: 56
    color: Theme.transparent
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.description: count > 0 ? I18n.t("a11y_tab_badge").arg(count) : ""
    Accessible.focusable: true
    Accessible.onPressAction: activated()
    Keys.onReturnPressed: activated()
    Keys.onEnterPressed: activated()
    Keys.onSpacePressed: activated()

    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler {
        id: tap
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onTapped: entry.activated()
    }
    CardRowHighlight {
        cardRadius: Theme.radiusCard
        cardEdge: 1
        roundTop: entry.firstInCard
        roundBottom: entry.lastInCard
        visible: hover.hovered || tap.pressed
    }
    // Around the card's own corners at its ends.
    FocusRing { radius: entry.firstInCard || entry.lastInCard ? Theme.radiusCard + 2 : Theme.radiusMedium }

    Rectangle {
        id: tile
        x: Theme.spacingLarge
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        radius: Theme.radiusMedium
        color: Qt.alpha(entry.tint, 0.12)
        TintedSvgIcon {
            anchors.centerIn: parent
            width: 20
            height: 20
            asset: entry.iconAsset
            color: entry.tint
        }
    }
    Text {
        anchors.left: tile.right
        anchors.leftMargin: Theme.spacingMedium
        anchors.right: pill.visible ? pill.left : chevron.left
        anchors.rightMargin: Theme.spacingSmall
        anchors.verticalCenter: parent.verticalCenter
        text: entry.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: Theme.textPrimary
        font.pixelSize: Theme.fontBodyLarge
        Accessible.ignored: true
    }
    Rectangle {
        id: pill
        objectName: "contactsActionCount"
        visible: entry.count > 0
        anchors.right: chevron.left
        anchors.rightMargin: Theme.spacingSmall
        anchors.verticalCenter: parent.verticalCenter
        height: 20
        width: Math.max(height, countText.implicitWidth + 12)
        radius: height / 2
        color: Theme.badge
        Text {
            id: countText
            anchors.centerIn: parent
            text: String(entry.count)
            textFormat: Text.PlainText
            color: Theme.onAccent
            font.pixelSize: Theme.fontCaption
            font.weight: Font.Bold
            Accessible.ignored: true
        }
    }
    TintedSvgIcon {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingLarge
        anchors.verticalCenter: parent.verticalCenter
        width: 18
        height: 18
        asset: "assets/icons/chevron_right.svg"
        color: Theme.textHint
    }
    Rectangle {
        visible: entry.showDivider
        anchors.bottom: parent.bottom
        x: tile.x + tile.width + Theme.spacingMedium
        width: parent.width - x
        height: 1
        color: Theme.divider
    }
}
