import QtQuick
import Nolu

// One egg of the market: its tinted emoji, name, version, installs,
// description and vibe. The whole card is one button.
Rectangle {
    id: card
    required property int index
    required property var egg
    signal activated(int index)
    readonly property color tint: egg.tint !== "" ? egg.tint : Theme.accent
    objectName: "eggCard_" + egg.id
    height: column.implicitHeight + 2 * Theme.spacingMedium
    radius: 12
    color: hover.hovered ? Theme.surfaceMuted : Theme.surface
    border.width: 1
    border.color: Theme.border
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: egg.name + ", " + I18n.t("eggs_pond_version").arg(egg.version) + ", " + egg.description
    Accessible.onPressAction: card.activated(card.index)
    Keys.onReturnPressed: card.activated(card.index)
    Keys.onEnterPressed: card.activated(card.index)
    Keys.onSpacePressed: card.activated(card.index)
    FocusRing { radius: card.radius }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: card.activated(card.index) }

    Column {
        id: column
        x: Theme.spacingMedium
        y: Theme.spacingMedium
        width: parent.width - 2 * Theme.spacingMedium
        spacing: Theme.spacingSmall
        Row {
            width: parent.width
            spacing: Theme.spacingMedium
            Rectangle {
                width: 42
                height: 42
                radius: 12
                color: Qt.alpha(card.tint, 0.15)
                Text { anchors.centerIn: parent; text: card.egg.emoji; font.pixelSize: 20; textFormat: Text.PlainText }
            }
            Column {
                width: parent.width - 42 - badge.width - 2 * Theme.spacingMedium
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    width: parent.width
                    text: card.egg.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    color: Theme.textPrimary
                }
                Text {
                    text: I18n.t("eggs_pond_version").arg(card.egg.version)
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.textPrimary
                    opacity: 0.62
                }
            }
            Rectangle {
                id: badge
                anchors.verticalCenter: parent.verticalCenter
                width: installs.implicitWidth + 12
                height: installs.implicitHeight + 6
                radius: 6
                color: Qt.alpha(Theme.success, 0.12)
                Text {
                    id: installs
                    anchors.centerIn: parent
                    text: "🔥 " + card.egg.installCount
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Theme.success
                }
            }
        }
        Text {
            width: parent.width
            text: card.egg.description
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            font.pixelSize: Theme.fontBodyMedium
            color: Theme.textPrimary
            opacity: 0.75
        }
        Rectangle {
            visible: card.egg.vibe !== ""
            width: vibe.implicitWidth + 12
            height: vibe.implicitHeight + 6
            radius: 6
            color: Theme.surfaceMuted
            Text {
                id: vibe
                anchors.centerIn: parent
                text: card.egg.vibe
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: Theme.textSecondary
            }
        }
    }
}
