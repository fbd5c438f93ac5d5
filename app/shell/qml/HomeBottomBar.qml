pragma ComponentBehavior: Bound
import QtQuick
import Nolu

// The bottom navigation bar of narrow windows: five items (no system tab);
// the current tab clamped to them is highlighted, so the system tab lights
// up settings.
Rectangle {
    id: bar
    objectName: "homeBottomBar"
    property int currentTab: 0
    property int unreadCount: 0
    property int pendingRequestCount: 0
    signal tabTapped(int index)

    // One Tab stop: Left and Right walk the tabs, as Up and Down walk the
    // rail's; Return, Enter or Space opens the one reached.
    KeyboardTabRow {
        tabs: tabs
        current: bar.highlighted
    }

    readonly property int highlighted: CoreViews.bottomBarHighlightIndex(currentTab)
    height: 58
    Accessible.role: Accessible.PageTabList
    color: Theme.navigationBackground

    Rectangle {
        // Hairline as the rail's border: 0.5 px, at least one device pixel.
        anchors.top: parent.top
        width: parent.width
        height: Math.max(0.5, 1 / (Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1))
        color: Theme.outlineOnNavigation
    }

    Row {
        anchors.fill: parent
        Repeater {
            id: tabs
            model: 6
            delegate: Item {
                id: item
                required property int index
                readonly property bool selected: bar.highlighted === index
                readonly property color tint: selected ? Theme.accent : Theme.textPrimary
                objectName: "barItem" + index
                width: bar.width / 6
                height: bar.height
                readonly property int badgeCount: index === 0 ? bar.unreadCount
                                                  : index === 3 ? bar.pendingRequestCount : 0

                // A tab to keyboards and screen readers; its badge is read as
                // its description.
                Accessible.role: Accessible.PageTab
                Accessible.name: I18n.t(CoreViews.homeTabLabelKey(item.index))
                Accessible.description: item.badgeCount > 0
                                        ? I18n.t("a11y_tab_badge").arg(CoreViews.countBadgeText(item.badgeCount)) : ""
                Accessible.focusable: true
                Accessible.selectable: true
                Accessible.selected: item.selected
                Accessible.onPressAction: bar.tabTapped(item.index)
                Keys.onSpacePressed: bar.tabTapped(item.index)
                Keys.onReturnPressed: bar.tabTapped(item.index)
                Keys.onEnterPressed: bar.tabTapped(item.index)
                FocusRing { anchors.margins: 4 }

                Column {
                    anchors.centerIn: parent
                    spacing: 3

                    CountBadge {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 24
                        height: 24
                        count: item.badgeCount
                        TintedSvgIcon {
                            asset: CoreViews.homeTabIcon(item.index)
                            color: item.tint
                            opacity: item.selected ? 1 : 0.72
                        }
                    }
                    Text {
                        Accessible.ignored: true
                        textFormat: Text.PlainText
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(implicitWidth, item.width - 6)
                        horizontalAlignment: Text.AlignHCenter
                        text: I18n.t(CoreViews.homeTabLabelKey(item.index))
                        color: item.tint
                        opacity: item.selected ? 1 : 0.72
                        font.pixelSize: Theme.fontLabelSmall
                        font.weight: item.selected ? Font.Bold : Font.Normal
                        elide: Text.ElideRight
                    }
                }

                TapHandler { onTapped: bar.tabTapped(item.index) }
            }
        }
    }
}
