import QtQuick
import QtQuick.Controls
import Nolu

// The app's desktop menu: as wide as its widest shown entry (the style's
// width at least, the window's at most), so that no entry's text is cut;
// the style's menu keeps a fixed width whatever its entries hold. Opened
// near an edge of the window it keeps the window's margin (the style's
// menu touches the edge).
Menu {
    id: menu
    readonly property real widestEntry: {
        let widest = 0
        for (let i = 0; i < menu.count; ++i) {
            const entry = menu.itemAt(i)
            if (entry && entry.visible)
                widest = Math.max(widest, entry.implicitWidth)
        }
        return widest
    }
    width: Math.min(Math.max(implicitWidth, widestEntry + leftPadding + rightPadding),
                    Overlay.overlay ? Overlay.overlay.width - 2 * Theme.spacingMedium : Infinity)
    margins: Theme.spacingSmall
    contentItem: MenuEntryList { menu: menu }
    // Opened from the keyboard, its first entry that can be chosen is
    // highlighted, so the keyboard's place in it shows before an arrow key
    // (a menu a click opened highlights none until the pointer is on one).
    onOpened: {
        if (!KeyboardFocus.ringsShown || menu.currentIndex >= 0)
            return
        for (let i = 0; i < menu.count; ++i) {
            const entry = menu.itemAt(i)
            if (entry && entry.visible && entry.enabled && "highlighted" in entry) {
                menu.currentIndex = i
                return
            }
        }
    }
    // The entry the menu makes for a submenu is the app's too, named after
    // the submenu ("…Item") so that tests and readers find it.
    delegate: AppMenuItem {
        objectName: subMenu && subMenu.objectName !== "" ? subMenu.objectName + "Item" : ""
    }
    // Drawn as the app's other menus are: the style's surface is drawn
    // through a shader effect, which the software renderer leaves out (the
    // entries then floated over the page).
    background: Rectangle {
        implicitWidth: 200
        color: Theme.surface
        radius: Theme.radiusSmall
        border.width: 1
        border.color: Theme.border
    }
}
