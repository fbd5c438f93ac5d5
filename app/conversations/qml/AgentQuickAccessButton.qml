import QtQuick
import QtQuick.Controls
import Nolu

// The conversation list's way to the quick agent set-up, while the user has
// no agent: an icon and "Quick setup", at most `maxWidth` wide. The icon is
// drawn from its SVG (no image decoder before the page's first frame).
AppButton {
    id: button
    // The ring outside the face marks the keyboard focus.
    ringed: false
    objectName: "agent-quick-access-button"
    property real maxWidth: 320
    text: I18n.t("ai_agent_quick_entry")
    font.capitalization: Font.MixedCase
    Accessible.name: text
    implicitWidth: Math.min(maxWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 44
    // A plain filled background: the style's raised button needs shader
    // effects that some renderers lack.
    background: Rectangle {
        implicitHeight: 44
        radius: 22
        color: button.down ? Theme.accentPressed : Theme.accentFill
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: parent.radius + 3
            color: Theme.transparent
            border.width: 2
            border.color: Theme.accentPressed
            visible: button.keyboardFocused
        }
    }
    contentItem: Row {
        spacing: 8
        TintedSvgIcon {
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            asset: "assets/icons/nav_ai.svg"
            color: Theme.onAccentFill
        }
        Text {
            textFormat: Text.PlainText
            Accessible.ignored: true
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, button.maxWidth - 20 - 8 - button.leftPadding - button.rightPadding)
            text: button.text
            elide: Text.ElideRight
            color: Theme.onAccentFill
            font: button.font
        }
    }
}
