import QtQuick
import Nolu

// After the last queued message: the drop gap a dragged message would land
// in at the end. Made from its own file (the list's `footer`): a bound
// inline footer cannot be made by the list under Qt 6.4. The list hands in
// its sheet as `sheet`.
Item {
    id: footer
    readonly property var view: ListView.view
    readonly property var sheet: view ? view.sheet : null
    width: view ? view.width : 0
    height: 8
    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        x: Theme.spacingLarge
        width: parent.width - 2 * Theme.spacingLarge
        readonly property bool hot: footer.sheet ? footer.sheet.hoverGapIndex === footer.view.count : false
        height: hot ? 3 : 0
        radius: 1.5
        color: Theme.accent
    }
}
