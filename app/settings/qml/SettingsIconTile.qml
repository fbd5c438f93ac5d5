import QtQuick
import Nolu
import Nolu.Settings

// An entry's icon: 20 px in a 36 x 36 tile (radius 10) tinted with the
// icon's colour at 12 %.
Rectangle {
    id: tile
    property string asset
    property color tint: Theme.accent
    width: 36
    height: 36
    radius: 10
    color: SettingsViews.withAlpha(tint, 0.12)
    Accessible.ignored: true
    TintedSvgIcon {
        anchors.centerIn: parent
        width: 20
        height: 20
        asset: tile.asset
        color: tile.tint
    }
}
