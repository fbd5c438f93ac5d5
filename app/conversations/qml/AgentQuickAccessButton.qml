import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu

// The conversation list's way to the quick agent set-up, while the user has
// no agent: an icon and "Quick setup", at most `maxWidth` wide.
Button {
    objectName: "agent-quick-access-button"
    property real maxWidth: 320
    text: I18n.t("ai_agent_quick_entry")
    icon.source: "qrc:/assets/icons/nav_ai.svg"
    icon.width: 20
    icon.height: 20
    highlighted: true
    Material.roundedScale: Material.FullScale
    font.capitalization: Font.MixedCase
    Accessible.name: text
    implicitWidth: Math.min(maxWidth, implicitContentWidth + leftPadding + rightPadding)
}
