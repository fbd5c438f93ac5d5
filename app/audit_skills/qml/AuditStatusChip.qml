import QtQuick
import Nolu

// A recording's or a step's status: its word in its colour on a rounded box
// tinted with it (primary for completed, error for failed, tertiary for
// partial and running).
Rectangle {
    id: chip
    property string text: ""
    // AuditStatusTone: 0 primary, 1 error, 2 tertiary; 3 a neutral fact.
    property int tone: 2
    property bool compact: false
    readonly property color toneColor: tone === 0 ? Theme.accent : tone === 1 ? Theme.error
                                      : tone === 2 ? Theme.cardTertiary : Theme.textSecondary
    readonly property real padX: compact ? 7 : 9
    readonly property real padY: compact ? 3 : 5
    implicitWidth: label.implicitWidth + 2 * padX
    implicitHeight: label.implicitHeight + 2 * padY
    radius: 9
    color: Qt.alpha(toneColor, 0.10)
    border.width: 1
    border.color: Qt.alpha(toneColor, 0.22)
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Text {
        id: label
        x: chip.padX
        y: chip.padY
        width: Math.max(0, chip.width - 2 * chip.padX)
        text: chip.text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        color: Theme.toneInk(chip.toneColor, Theme.pageBackground)
        font.pixelSize: chip.compact ? Theme.fontCaption : Theme.fontBodySmall
        font.weight: Font.DemiBold
    }
}
