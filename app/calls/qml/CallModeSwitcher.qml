pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Nolu
import Nolu.Calls

// The four ways of taking part in a call an agent answers, as a row of
// buttons; the one in force is selected. Arrows move along the row.
RowLayout {
    id: switcher
    required property CallView view
    visible: view.showModeSwitcher
    spacing: 8

    Repeater {
        model: [
            { mode: 0, icon: "assets/icons/standby.svg", key: "call_mode_standby" },
            { mode: 1, icon: "assets/icons/headset.svg", key: "call_mode_listening" },
            { mode: 2, icon: "assets/icons/voice_joined.svg", key: "call_mode_joined" },
            { mode: 3, icon: "assets/icons/hand.svg", key: "call_mode_takeover" }
        ]
        delegate: Rectangle {
            id: option
            required property var modelData
            required property int index
            readonly property bool selected: switcher.view.mode === modelData.mode
            objectName: "callMode_" + modelData.mode
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            implicitHeight: column.implicitHeight + 20
            radius: 16
            color: selected ? Theme.onMedia : Qt.alpha(Theme.onMedia, area.containsMouse ? 0.2 : 0.12)
            activeFocusOnTab: true
            Accessible.role: Accessible.RadioButton
            Accessible.name: I18n.t(modelData.key)
            Accessible.checkable: true
            Accessible.checked: selected
            Accessible.onPressAction: switcher.view.switchMode(modelData.mode)
            Keys.onReturnPressed: switcher.view.switchMode(modelData.mode)
            Keys.onEnterPressed: switcher.view.switchMode(modelData.mode)
            Keys.onSpacePressed: switcher.view.switchMode(modelData.mode)
            Keys.onLeftPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.TabFocusReason)
            Keys.onRightPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
            Column {
                id: column
                anchors.centerIn: parent
                spacing: 4
                TintedSvgIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 22
                    height: 22
                    asset: option.modelData.icon
                    color: option.selected ? Qt.alpha(Theme.mediaBackground, 0.87) : Qt.alpha(Theme.onMedia, 0.7)
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    text: I18n.t(option.modelData.key)
                    color: option.selected ? Qt.alpha(Theme.mediaBackground, 0.87) : Qt.alpha(Theme.onMedia, 0.7)
                    elide: Text.ElideRight
                    width: Math.min(implicitWidth, option.width - 8)
                    horizontalAlignment: Text.AlignHCenter
                }
            }
            FocusRing { radius: 16; contrasting: true }
            MouseArea {
                id: area
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: switcher.view.switchMode(option.modelData.mode)
            }
        }
    }
}
