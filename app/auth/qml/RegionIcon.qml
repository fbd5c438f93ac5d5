import QtQuick
import Nolu

// The picture of a region: the flag for cn, a globe for every other value.
Item {
    id: icon
    property int region: 0
    property int size: 18
    implicitWidth: size
    implicitHeight: size

    Image {
        Accessible.ignored: true
        anchors.centerIn: parent
        visible: icon.region === 0
        width: icon.size
        height: icon.size * 2 / 3
        sourceSize.width: icon.size * 2
        sourceSize.height: icon.size * 4 / 3
        source: "qrc:/assets/icons/region_cn.svg"
    }
    TintedSvgIcon {
        anchors.centerIn: parent
        visible: icon.region !== 0
        width: icon.size
        height: icon.size
        asset: "assets/icons/globe.svg"
        color: Theme.info
    }
}
