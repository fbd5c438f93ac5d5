import QtQuick
import Nolu

// A legend entry that shows or hides its series: a dot in the series'
// colour and its name, selected while the series is shown.
Rectangle {
    id: toggle
    property string text: ""
    property color dotColor: Theme.accent
    property bool selected: true
    signal toggled()
    implicitWidth: row.implicitWidth + 2 * Theme.spacingSmall
    implicitHeight: 30
    radius: height / 2
    color: selected ? Qt.alpha(dotColor, 0.12) : Theme.transparent
    border.width: 1
    border.color: selected ? Qt.alpha(dotColor, 0.4) : Theme.border
    activeFocusOnTab: true
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.name: text
    Accessible.onToggleAction: toggle.toggled()
    Accessible.onPressAction: toggle.toggled()
    Keys.onSpacePressed: toggle.toggled()
    Keys.onReturnPressed: toggle.toggled()
    Keys.onEnterPressed: toggle.toggled()
    FocusRing { radius: toggle.radius }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: Theme.spacingXSmall
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 10
            height: 10
            radius: 5
            color: toggle.selected ? toggle.dotColor : Qt.alpha(toggle.dotColor, 0.35)
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: toggle.text
            textFormat: Text.PlainText
            color: toggle.selected ? Theme.textPrimary : Theme.textSecondary
            font.pixelSize: Theme.fontBodySmall
        }
    }
    TapHandler { onTapped: toggle.toggled() }
}
