pragma ComponentBehavior: Bound
import QtQuick
import Nolu

// The vertical navigation rail of wide windows: the six tabs in order, each
// with its icon and label; the selected one in the accent colour.
Rectangle {
    id: rail
    objectName: "homeSideRail"
    property int currentTab: 0
    property int unreadCount: 0
    property int pendingRequestCount: 0
    property real topInset: 0
    signal tabTapped(int index)

    // One Tab stop: Up and Down walk the tabs, as Left and Right walk a row
    // of tabs; Return, Enter or Space then opens the one reached, so passing
    // a tab does not build its page.
    KeyboardTabRow {
        tabs: tabs
        current: rail.currentTab
        orientation: Qt.Vertical
    }

    width: 64
    Accessible.role: Accessible.PageTabList
    color: Theme.navigationBackground

    Rectangle {
        // Hairline border in the outline colour at 20 % (mixed onto the
        // rail's colour): 0.5 px, but never thinner than one device pixel,
        // which a renderer on the graphics card leaves out altogether.
        x: Math.floor(parent.width) - 1
        width: Math.max(0.5, 1 / (Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1))
        height: parent.height
        color: Theme.outlineOnNavigation
    }

    Column {
        y: rail.topInset + 16
        width: parent.width
        spacing: 20

        Repeater {
            id: tabs
            model: 6
            delegate: Item {
                id: item
                required property int index
                readonly property bool selected: rail.currentTab === index
                readonly property color tint: selected ? Theme.accent : Theme.textPrimary
                objectName: "railItem" + index
                width: rail.width
                height: itemColumn.implicitHeight
                readonly property int badgeCount: index === 0 ? rail.unreadCount
                                                  : index === 3 ? rail.pendingRequestCount : 0

                // A tab to keyboards and screen readers; its badge is read as
                // its description.
                Accessible.role: Accessible.PageTab
                Accessible.name: I18n.t(CoreViews.homeTabLabelKey(item.index))
                Accessible.description: item.badgeCount > 0
                                        ? I18n.t("a11y_tab_badge").arg(CoreViews.countBadgeText(item.badgeCount)) : ""
                Accessible.focusable: true
                Accessible.selectable: true
                Accessible.selected: item.selected
                Accessible.onPressAction: rail.tabTapped(item.index)
                Keys.onSpacePressed: rail.tabTapped(item.index)
                Keys.onReturnPressed: rail.tabTapped(item.index)
                Keys.onEnterPressed: rail.tabTapped(item.index)

                Column {
                    id: itemColumn
                    width: parent.width
                    spacing: 4

                    Rectangle {
                        objectName: "railTabPill"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 44
                        height: 30
                        radius: 15
                        border.width: item.activeFocus && KeyboardFocus.ringsShown ? 2 : 0
                        border.color: Theme.accent
                        color: item.selected ? Qt.alpha(Theme.accent, 0.12)
                                             : (hover.hovered ? Qt.alpha(Theme.textPrimary, 0.06) : Theme.transparent)

                        CountBadge {
                            anchors.centerIn: parent
                            width: 24
                            height: 24
                            count: item.badgeCount
                            TintedSvgIcon {
                                asset: CoreViews.homeTabIcon(item.index)
                                color: item.tint
                                opacity: item.selected ? 1 : 0.78
                            }
                        }
                    }

                    Text {
                        Accessible.ignored: true
                        textFormat: Text.PlainText
                        width: parent.width - 4
                        anchors.horizontalCenter: parent.horizontalCenter
                        horizontalAlignment: Text.AlignHCenter
                        text: I18n.t(CoreViews.homeTabLabelKey(item.index))
                        color: item.tint
                        opacity: item.selected ? 1 : 0.78
                        font.pixelSize: Theme.fontLabelSmall
                        font.weight: item.selected ? Font.Bold : Font.Normal
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }

                HoverHandler { id: hover }
                TapHandler { onTapped: rail.tabTapped(item.index) }
            }
        }
    }
}
