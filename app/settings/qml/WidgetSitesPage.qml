pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu
import Nolu.Settings

// "/settings/widget-sites": the websites with the user's chat widget, each
// switchable on and off; a row opens its detail (the embed script by
// language, copy, a new secret, edit, delete); the add button makes a site.
SettingsPageFrame {
    id: page
    objectName: "widgetSitesPage"
    readonly property WidgetSitesController controller: route ? route.object("widgetSites") : null
    title: I18n.t("settings_widget_sites")
    busy: controller !== null && controller.loading
    pullToRefresh: true
    onRefreshRequested: if (controller) controller.refresh()

    SettingsFilledButton {
        objectName: "widgetSitesCreate"
        text: I18n.t("settings_widget_sites_create")
        ToolTip.visible: hovered
        ToolTip.text: I18n.t("settings_widget_sites_create_tooltip")
        onClicked: page.controller.create()
    }

    Repeater {
        // Kept while a reload runs (the frame's spinner shows), so a toggled
        // switch keeps the keys.
        model: page.controller
        delegate: Rectangle {
            id: row
            required property string siteId
            required property string name
            required property string subtitle
            required property bool siteEnabled
            objectName: "widgetSite_" + siteId
            width: parent ? parent.width : 0
            height: layout.implicitHeight + 24
            radius: Theme.radiusCard
            color: mouse.pressed ? Theme.surfaceMuted : Theme.surface
            border.color: Theme.border
            activeFocusOnTab: true
            // A list item, not a button: a button hides its children from
            // screen readers, and the row's switch must be read on its own.
            Accessible.role: Accessible.ListItem
            Accessible.name: name
            Accessible.description: subtitle
            Accessible.onPressAction: page.controller.open(row.siteId)
            Keys.onReturnPressed: page.controller.open(row.siteId)
            Keys.onSpacePressed: page.controller.open(row.siteId)
            MouseArea {
                id: mouse
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: page.controller.open(row.siteId)
            }
            RowLayout {
                id: layout
                x: 14
                y: 12
                width: row.width - 28
                Column {
                    Layout.fillWidth: true
                    spacing: 3
                    Text {
                        width: parent.width
                        text: row.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.textPrimary
                        font.pixelSize: Theme.fontBodyLarge
                        font.weight: Font.DemiBold
                        Accessible.ignored: true
                    }
                    Text {
                        width: parent.width
                        text: row.subtitle
                        textFormat: Text.PlainText
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: Theme.textSecondary
                        font.pixelSize: Theme.fontBodySmall
                        Accessible.ignored: true
                    }
                }
                SettingsSwitch {
                    objectName: "widgetSiteSwitch_" + row.siteId
                    checked: row.siteEnabled
                    Accessible.name: row.name
                    onToggled: {
                        checked = Qt.binding(() => row.siteEnabled)
                        page.controller.toggle(row.siteId)
                    }
                }
            }
            FocusRing { radius: Theme.radiusCard }
        }
    }

    // The page's focused control (the page when the keys are elsewhere): the
    // keys go back there when the detail sheet closes.
    function focusedControl() {
        const focused = page.Window.activeFocusItem
        for (let p = focused; p; p = p.parent) {
            if (p === page)
                return focused
        }
        return page
    }

    Connections {
        target: page.controller
        function onDetailChanged() {
            if (page.controller.detailOpen && !detail.opened) detail.openFrom(page.focusedControl())
            if (!page.controller.detailOpen && detail.opened) detail.close()
        }
    }

    SettingsSheet {
        id: detail
        objectName: "widgetSiteDetail"
        title: page.controller ? page.controller.detailName : ""
        closeButton: true
        heightFactor: 0.85
        onClosed: if (page.controller && page.controller.detailOpen) page.controller.closeDetail()

        Column {
            width: parent.width
            leftPadding: 16
            rightPadding: 16
            spacing: Theme.spacingSmall
            Text {
                width: parent.width - 32
                text: "Site Key: " + (page.controller ? page.controller.detailKey : "")
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                color: Theme.textBody
                font.pixelSize: Theme.fontBodyMedium
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                text: I18n.t("settings_widget_sites_locale_label")
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodySmall
                Accessible.ignored: true
            }
            AppComboBox {
                id: localeBox
                objectName: "widgetSiteLocale"
                width: parent.width - 32
                model: page.controller ? page.controller.localeChoices() : []
                textRole: "label"
                valueRole: "code"
                Accessible.name: I18n.t("settings_widget_sites_locale_label")
                onActivated: page.controller.detailLocale = currentValue
                Connections {
                    target: page.controller
                    function onDetailChanged() { if (page.controller.detailLocale === "") localeBox.currentIndex = 0 }
                }
            }
            Text {
                text: I18n.t("settings_widget_sites_embed_script")
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodySmall
                Accessible.ignored: true
            }
            Rectangle {
                width: parent.width - 32
                height: script.implicitHeight + 20
                radius: 8
                color: Theme.surfaceSunken
                TextEdit {
                    id: script
                    objectName: "widgetSiteScript"
                    x: 10
                    y: 10
                    width: parent.width - 20
                    text: page.controller ? page.controller.currentScript : ""
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    font.family: "monospace"
                    font.pixelSize: Theme.fontBodySmall
                    color: Theme.textPrimary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: I18n.t("settings_widget_sites_embed_script")
                    Accessible.description: text
                }
            }
            Flow {
                width: parent.width - 32
                spacing: Theme.spacingSmall
                SettingsFilledButton {
                    objectName: "widgetSiteCopyScript"
                    text: I18n.t("settings_widget_sites_copy_script")
                    onClicked: page.controller.copyScript()
                }
                DialogButton {
                    objectName: "widgetSiteRotate"
                    text: I18n.t("settings_widget_sites_rotate_secret")
                    onClicked: page.controller.rotate()
                }
                DialogButton {
                    objectName: "widgetSiteEdit"
                    text: I18n.t("settings_widget_sites_edit")
                    onClicked: page.controller.editOpened()
                }
                DialogButton {
                    objectName: "widgetSiteDelete"
                    destructive: true
                    text: I18n.t("settings_widget_sites_delete")
                    onClicked: page.controller.deleteOpened()
                }
            }
        }
    }
}
