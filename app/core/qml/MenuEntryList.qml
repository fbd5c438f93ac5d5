import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T

// A menu's entries as the style lays them out, its scroll indicator kept
// from screen readers: nothing moves it, and a reader met it as an unnamed
// node after the last entry.
ListView {
    id: list
    required property T.Menu menu
    implicitHeight: contentHeight
    model: list.menu.contentModel
    interactive: Window.window
                 ? contentHeight + list.menu.topPadding + list.menu.bottomPadding > Window.window.height
                 : false
    clip: true
    currentIndex: list.menu.currentIndex
    ScrollIndicator.vertical: ScrollIndicator { Accessible.ignored: true }
}
