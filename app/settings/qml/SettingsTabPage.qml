pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Settings

// The settings ("me") tab: the profile card, the entries to the account,
// QR, password, notification, privacy, storage, help and about pages, and
// the sign-out.
Rectangle {
    id: page
    objectName: "settingsTabPage"
    property MeTabController controller: SettingsViews.meTab
    readonly property real overlayTop: 0
    color: Theme.pageBackground

    Flickable {
        id: scroller
        objectName: "home_profile_scroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { Accessible.name: I18n.t("nav_settings") }

        Column {
            id: column
            width: Math.min(scroller.width - 2 * Theme.pagePadding, 720)
            x: (scroller.width - width) / 2
            y: 16
            spacing: Theme.spacingMedium

            MeProfileCard {
                controller: page.controller
            }

            SettingsCard {
                objectName: "meEntries"
                Repeater {
                    model: page.controller ? page.controller.entries() : []
                    delegate: MeEntryTile {
                        required property var modelData
                        required property int index
                        objectName: "meEntry_" + modelData.key
                        titleKey: modelData.titleKey
                        iconAsset: modelData.icon
                        iconTint: Theme[modelData.colour]
                        trailingText: modelData.key === "about" ? AppVersionText.text : ""
                        divider: index < 7
                        onActivated: page.controller.openEntry(modelData.key)
                    }
                }
            }

            SettingsCard {
                SettingsRow {
                    objectName: "meLogout"
                    title: I18n.t("me_logout")
                    titleColour: Theme.error
                    centred: true
                    opens: false
                    divider: false
                    onActivated: page.controller.confirmLogout()
                }
            }
        }
    }

    // Keeps the focused control in view while Tab walks the tab.
    Connections {
        target: page.Window.window
        ignoreUnknownSignals: true
        function onActiveFocusItemChanged() {
            const item = page.Window.activeFocusItem
            if (!item || !page.visible) return
            let p = item
            while (p && p !== scroller.contentItem) p = p.parent
            if (!p) return
            const top = item.mapToItem(scroller.contentItem, 0, 0).y
            const bottom = top + item.height
            if (top < scroller.contentY) scroller.contentY = Math.max(0, top - 12)
            else if (bottom > scroller.contentY + scroller.height)
                scroller.contentY = Math.min(scroller.contentHeight - scroller.height, bottom - scroller.height + 12)
        }
    }
}
