pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu

// The add menu of the agents tab, a sheet from the bottom: quick set-up or
// the full create page. Each entry closes the sheet, then asks the page.
AppPopup {
    id: sheet
    objectName: "agentsAddMenu"
    signal chosen(string action)
    readonly property var entries: [
        { action: "quick", title: "ai_agent_quick_entry", subtitle: "ai_agent_quick_entry_hint",
          key: "agents-menu-quick-onboard", icon: "assets/icons/nav_ai.svg" },
        { action: "create", title: "ai_agents_create", subtitle: "ai_agent_quick_entry_full_hint",
          key: "agents-menu-full-create", icon: "assets/icons/add.svg" }
    ]
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => I18n.t("ai_agents_add"))

    function choose(action) {
        close()
        chosen(action)
    }

    parent: Overlay.overlay
    modal: true
    dim: true
    focus: true
    padding: 0
    readonly property real areaWidth: parent ? parent.width : 480
    readonly property real areaHeight: parent ? parent.height : 720
    width: Math.min(areaWidth, 560)
    height: Math.min(column.implicitHeight, areaHeight * 0.9)
    x: (areaWidth - width) / 2
    // A bottom sheet below Theme.desktopFormMinWidth, else a dialog in the middle.
    y: desktopForm ? Math.round((areaHeight - height) / 2) : areaHeight - height
    enter: Transition {
        enabled: !sheet.desktopForm
        NumberAnimation { property: "y"; from: sheet.areaHeight; duration: 180; easing.type: Easing.OutCubic }
    }
    background: Rectangle {
        color: Theme.surface
        radius: Theme.radiusSheet
        Rectangle { visible: !sheet.desktopForm; anchors.bottom: parent.bottom; width: parent.width; height: parent.radius; color: parent.color }
    }
    onOpened: entryList.forceActiveFocus()

    Column {
        id: column
        width: sheet.width
        topPadding: Theme.spacingSmall
        bottomPadding: Theme.spacingMedium

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 4
            radius: 2
            color: Theme.handle
        }
        Item { width: 1; height: Theme.spacingSmall }

        ListView {
            id: entryList
            width: parent.width
            height: contentHeight
            interactive: false
            model: sheet.entries
            keyNavigationEnabled: true
            currentIndex: 0
            Accessible.role: Accessible.List
            Accessible.name: I18n.t("ai_agents_add")
            Keys.onReturnPressed: sheet.choose(sheet.entries[currentIndex].action)
            Keys.onEnterPressed: sheet.choose(sheet.entries[currentIndex].action)
            Keys.onSpacePressed: sheet.choose(sheet.entries[currentIndex].action)

            delegate: Rectangle {
                id: entry
                required property var modelData
                required property int index
                objectName: modelData.key
                width: entryList.width
                height: 64
                color: hover.hovered || entryList.currentIndex === index && entryList.activeFocus ? Theme.surfaceMuted
                                                                                                  : Theme.transparent
                Accessible.role: Accessible.MenuItem
                Accessible.name: I18n.t(entry.modelData.title)
                Accessible.description: I18n.t(entry.modelData.subtitle)
                Accessible.onPressAction: sheet.choose(entry.modelData.action)

                TintedSvgIcon {
                    id: icon
                    x: Theme.pagePadding + 4
                    anchors.verticalCenter: parent.verticalCenter
                    asset: entry.modelData.icon
                    color: Theme.accent
                }
                Column {
                    x: icon.x + icon.width + Theme.spacingLarge
                    width: parent.width - x - Theme.pagePadding
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        textFormat: Text.PlainText
                        Accessible.ignored: true
                        width: parent.width
                        text: I18n.t(entry.modelData.title)
                        elide: Text.ElideRight
                        color: Theme.textPrimary
                        font.pixelSize: Theme.fontBodyLarge
                    }
                    Text {
                        textFormat: Text.PlainText
                        Accessible.ignored: true
                        width: parent.width
                        text: I18n.t(entry.modelData.subtitle)
                        elide: Text.ElideRight
                        color: Theme.textSecondary
                        font.pixelSize: Theme.fontBodySmall
                    }
                }
                HoverHandler { id: hover }
                TapHandler {
                    gesturePolicy: TapHandler.ReleaseWithinBounds
                    onTapped: sheet.choose(entry.modelData.action)
                }
            }
        }
    }
}
