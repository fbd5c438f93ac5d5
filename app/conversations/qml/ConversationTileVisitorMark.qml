import QtQuick
import Nolu

// A visitor group's disc, in place of an avatar.
Rectangle {
    anchors.fill: parent
    radius: width / 2
    color: Qt.alpha(Theme.accent, 0.12)
    TintedSvgIcon {
        objectName: "tileVisitorMark"
        anchors.centerIn: parent
        asset: "assets/icons/visitor.svg"
        color: Theme.accent
        opacity: 0.8
    }
}
