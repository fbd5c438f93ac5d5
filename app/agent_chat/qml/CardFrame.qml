import QtQuick
import Nolu
import Nolu.AgentChat

// The chrome every card view stands in: a box tinted with the card's
// colour, its content in a column. Holds what each view is given (the card
// state, the chat's text scale, the width the row allows, whether Tab may
// reach its controls) and the colours of the tone names the view maps hold.
Rectangle {
    id: frame
    property ChatCardState cardState: null
    property real textScale: 1.0
    // What the row allows; the card keeps within its own bounds.
    property real maxWidth: 360
    property real maxCardWidth: 360
    property bool keyboardReachable: true
    // The card's own colour: a tone name of its view.
    property string toneName: "accent"
    property real padding: 12
    readonly property var view: cardState ? cardState.view : ({})
    readonly property bool mine: cardState !== null && cardState.mine
    readonly property bool actionable: cardState !== null && cardState.actionable
    readonly property color cardColor: toneColor(toneName)
    // Text and icons in the card's colour take its ink; tints and borders
    // keep the colour itself.
    readonly property color cardInk: Theme.toneInk(cardColor, Theme.pageBackground)
    // Set by a fold the user asked for: only that change of size animates,
    // never the first layout or a change of content.
    property bool folding: false
    default property alias content: column.data
    readonly property alias contentColumn: column

    function toneColor(name) {
        switch (name) {
        case "success": return Theme.cardSuccess
        case "warning": return Theme.cardWarning
        case "running": return Theme.cardRunning
        case "forwarded": return Theme.cardBlue
        case "error": return Theme.error
        case "primary": return Theme.accent
        case "tertiary": return Theme.cardTertiary
        default: return frame.mine ? Theme.accent : Theme.cardSecondary
        }
    }

    width: Math.min(maxCardWidth, maxWidth)
    implicitWidth: width
    implicitHeight: column.implicitHeight + 2 * padding
    height: implicitHeight
    radius: Theme.radiusMedium
    color: Qt.alpha(cardColor, 0.07)
    border.width: 1
    border.color: Qt.alpha(cardColor, 0.28)

    Column {
        id: column
        x: frame.padding
        y: frame.padding
        width: frame.width - 2 * frame.padding
        spacing: 8
    }
}
