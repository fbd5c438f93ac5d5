import QtQuick
import QtQuick.Controls
import Nolu

// How far the delivery to the agent got: a clock while it waits, one tick
// once the agent has it, two once it answered.
Item {
    id: deliveryMark
    property string mark
    property string text
    property real textScale: 1
    // The mark stands on the chat's background: its ink reads on it.
    property color ink: Theme.textMuted
    objectName: "chatDeliveryMark"
    width: 18 * textScale
    height: 18 * textScale
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    TintedSvgIcon {
        anchors.fill: parent
        asset: deliveryMark.mark === "queued" ? "assets/icons/delivery_queued.svg"
             : deliveryMark.mark === "responded" ? "assets/icons/delivery_answered.svg"
             : "assets/icons/check.svg"
        color: deliveryMark.mark === "responded" ? Theme.success : deliveryMark.ink
    }
    HoverHandler { id: markHover }
    ToolTip.visible: markHover.hovered
    ToolTip.delay: 300
    ToolTip.text: text
}
