import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Settings

// "/settings/about": the app, its version with an update check, and the
// policy, terms and support pages.
SettingsPageFrame {
    id: page
    objectName: "aboutPage"
    readonly property SettingsLinksController links: route ? route.object("settingsLinks") : null
    readonly property bool checking: links !== null && links.checkingForUpdates
    title: I18n.t("me_about")

    Rectangle {
        width: parent.width
        height: aboutColumn.height + 48
        radius: Theme.radiusCard
        color: Theme.surface
        border.color: Theme.border
        Column {
            id: aboutColumn
            width: parent.width - 32
            x: 16
            y: 24
            spacing: Theme.spacingSmall
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 72
                height: 72
                radius: 18
                color: Theme.accentSurface
                TintedSvgIcon {
                    anchors.centerIn: parent
                    width: 44
                    height: 44
                    asset: "assets/icons/app_logo_mark.svg"
                    color: Theme.accent
                }
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: I18n.t("app_name")
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: 18
                font.weight: Font.Bold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Rectangle {
                id: chip
                objectName: "aboutVersionChip"
                anchors.horizontalCenter: parent.horizontalCenter
                width: chipRow.width + 24
                height: 30
                radius: 15
                color: Theme.surfaceMuted
                activeFocusOnTab: !page.checking
                Accessible.role: Accessible.Button
                Accessible.name: I18n.t("update_check_hint") + ", " + AppVersionText.text
                Accessible.onPressAction: if (page.links) page.links.checkForUpdates()
                Keys.onReturnPressed: if (page.links) page.links.checkForUpdates()
                Keys.onSpacePressed: if (page.links) page.links.checkForUpdates()
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 6
                    AppVersionLabel {
                        anchors.verticalCenter: parent.verticalCenter
                        font.pixelSize: 13
                    }
                    TintedSvgIcon {
                        visible: !page.checking
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        asset: "assets/icons/refresh.svg"
                        color: Theme.textSecondary
                    }
                    SettingsSpinner {
                        objectName: "aboutChecking"
                        visible: page.checking
                        anchors.verticalCenter: parent.verticalCenter
                        size: 16
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: !page.checking
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: page.links.checkForUpdates()
                }
                FocusRing { radius: 15 }
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: I18n.t("update_check_hint")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textSecondary
                opacity: 0.7
                font.pixelSize: 11
                Accessible.ignored: true
            }
        }
    }
    WebLinkTile {
        objectName: "aboutPrivacyPolicy"
        titleKey: "privacy_policy_title"
        subtitleKey: "privacy_policy_subtitle"
        onActivated: page.links.openPage("privacy")
    }
    WebLinkTile {
        objectName: "aboutTerms"
        titleKey: "privacy_terms_title"
        subtitleKey: "privacy_terms_subtitle"
        onActivated: page.links.openPage("terms")
    }
    WebLinkTile {
        objectName: "aboutSupport"
        titleKey: "help_support_title"
        subtitleKey: "help_support_subtitle"
        onActivated: page.links.openPage("support")
    }
}
