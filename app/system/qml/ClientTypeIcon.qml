import QtQuick
import Nolu

// The icon of one agent client type: a one-colour mark tinted with the text
// colour, or a picture in its own colours; framed, it sits at 62 % in a
// round plate. Decorative: the label beside it names the client.
Item {
    id: icon
    property string asset: ""
    property bool monochrome: false
    property real size: 34
    property bool framed: true
    readonly property real pictureSize: framed ? Math.round(size * 0.62) : size
    implicitWidth: size
    implicitHeight: size

    Rectangle {
        visible: icon.framed
        anchors.fill: parent
        radius: width / 2
        color: Theme.surfaceMuted
    }
    TintedSvgIcon {
        visible: icon.monochrome
        anchors.centerIn: parent
        width: icon.pictureSize
        height: icon.pictureSize
        asset: icon.monochrome ? icon.asset : ""
        color: Theme.textPrimary
    }
    Image {
        visible: !icon.monochrome
        anchors.centerIn: parent
        width: icon.pictureSize
        height: icon.pictureSize
        sourceSize.width: Math.ceil(icon.pictureSize * 2)
        sourceSize.height: Math.ceil(icon.pictureSize * 2)
        fillMode: Image.PreserveAspectFit
        source: !icon.monochrome && icon.asset !== "" ? "qrc:/" + icon.asset : ""
    }
}
