import QtQuick
import Nolu

// An SVG asset drawn at 24 x 24 in one colour (every painted pixel tinted).
// `asset` is a resource path such as "assets/icons/nav_ai.svg". Decorative:
// the control or text beside it says what it means. It has no node in the
// accessible tree (an item without Accessible properties has none), and no
// attached object for saying so.
SvgTintItem {
    id: icon
    property string asset
    width: 24
    height: 24
    source: asset === "" ? "" : (asset.startsWith("qrc:") ? asset : "qrc:/" + asset.replace(/^:?\/?/, ""))
}
