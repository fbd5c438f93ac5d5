import QtQuick
import QtQuick.Controls
import Nolu

// An answer option of a question: plain (nothing to choose), a choice among
// several (one at a time) or a filter chip (several at once). Tab reaches
// it, Space and Enter toggle it.
AbstractButton {
    id: chip
    property string mode: "plain"  // "plain", "single" or "multi"
    property bool selected: false
    // An answered card's mark of the option that was answered.
    property bool answered: false
    property color tone: Theme.accent
    property real scale: 1.0
    readonly property bool pickable: mode !== "plain"
    checkable: false
    enabled: pickable
    activeFocusOnTab: pickable
    focusPolicy: pickable ? Qt.StrongFocus : Qt.NoFocus
    hoverEnabled: pickable
    readonly property int shownRole: mode === "multi" ? Accessible.CheckBox
                                        : mode === "single" ? Accessible.RadioButton : Accessible.StaticText
    Accessible.role: shownRole
    // Qt 6.4 gives a Control its type's role once a screen reader runs.
    Accessible.onRoleChanged: Accessible.role = shownRole
    onShownRoleChanged: Accessible.role = shownRole
    Accessible.name: text
    Accessible.checkable: pickable
    Accessible.checked: selected || answered
    Keys.onReturnPressed: if (pickable) clicked()
    Keys.onEnterPressed: if (pickable) clicked()
    padding: 5
    leftPadding: 10
    rightPadding: 10
    FocusRing { radius: height / 2 + 2 }
    contentItem: Row {
        spacing: 4
        TintedSvgIcon {
            visible: (chip.pickable && chip.selected) || chip.answered
            width: 14 * chip.scale
            height: width
            asset: "assets/icons/check.svg"
            color: Theme.toneInk(chip.tone, Theme.pageBackground)
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: chip.text
            font.pixelSize: 12.5 * chip.scale
            color: chip.selected || chip.answered ? Theme.toneInk(chip.tone, Theme.pageBackground) : Theme.textBody
            font.weight: chip.answered ? Font.DemiBold : Font.Normal
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Rectangle {
        radius: height / 2
        color: chip.selected ? Qt.alpha(chip.tone, 0.16) : chip.hovered ? Qt.alpha(chip.tone, 0.06) : Theme.surface
        border.width: 1
        border.color: chip.selected ? chip.tone : Theme.border
    }
}
