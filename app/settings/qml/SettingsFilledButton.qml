import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Settings

// A filled button drawn from plain shapes (the style's filled button is a
// shader effect, which the software renderer leaves out): its label on the
// accent colour (white, dark in the dark theme), or white on the danger red; a small ring in place of the text
// while `busy`, when it takes no press but keeps the keyboard (as
// `AppButton`).
AbstractButton {
    id: control
    property color fill: Theme.accentFill
    readonly property color ink: Qt.colorEqual(fill, Theme.accentFill) ? Theme.onAccentFill : Theme.onAccent
    property bool busy: false
    implicitWidth: Math.max(88, implicitContentWidth + 32)
    implicitHeight: 40
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.description: busy ? I18n.t("common_please_wait") : ""
    Keys.onReturnPressed: if (enabled && !busy) clicked()
    Keys.onEnterPressed: if (enabled && !busy) clicked()
    Keys.onPressed: event => busyGuard.refusePress(event)
    Keys.onReleased: event => busyGuard.refuseRelease(event)

    background: Rectangle {
        radius: 10
        color: control.fill
        opacity: !control.enabled || control.busy ? 0.45 : control.pressed ? 0.85 : 1
    }
    contentItem: Text {
        visible: !control.busy
        text: control.text
        textFormat: Text.PlainText
        color: control.ink
        font.pixelSize: Theme.fontBodyLarge
        font.weight: Font.DemiBold
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.ignored: true
    }
    SettingsSpinner {
        anchors.centerIn: parent
        visible: control.busy
        color: control.ink
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    BusyPressGuard {
        id: busyGuard
        busy: control.busy
    }
    FocusRing {
        contrasting: true
        radius: 14
    }
}
