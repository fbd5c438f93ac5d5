pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu
import Nolu.Auth

// The region sheet: two rows, a check mark on the current one. A tap closes
// the sheet first and then reports the row, also the current one.
AppPopup {
    id: sheet
    objectName: "regionSheet"
    // Screen readers announce the popup by this name.
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => I18n.t("region_select_title"))
    property int region: 0
    signal chosen(int region)

    parent: Overlay.overlay
    modal: true
    // Keys go to the rows while it shows.
    focus: true
    width: Math.min(parent ? parent.width : 420, 420)
    x: parent ? (parent.width - width) / 2 : 0
    // A bottom sheet below Theme.desktopFormMinWidth, else a dialog in the middle.
    y: parent ? (desktopForm ? Math.round((parent.height - height) / 2) : parent.height - height) : 0
    padding: 0
    background: Rectangle { color: Theme.surface; radius: Theme.radiusSheet }

    Column {
        width: sheet.width
        topPadding: 8
        bottomPadding: 16

        Rectangle { visible: !sheet.desktopForm; width: 36; height: 4; radius: Theme.radiusTiny; color: Theme.handle; anchors.horizontalCenter: parent.horizontalCenter }
        Label {
            textFormat: Text.PlainText
            text: I18n.t("region_select_title")
            font.pixelSize: Theme.fontSheetTitle
            font.weight: Font.DemiBold
            color: Theme.textPrimary
            leftPadding: 20
            topPadding: 12
            bottomPadding: 8
        }

        Repeater {
            model: [0, 1]
            delegate: AppItemDelegate {
                id: row
                required property int modelData
                objectName: "regionRow" + modelData
                width: sheet.width
                height: 60
                // Not drawn (the row lays out its own texts), but read out.
                text: I18n.t(SignInViews.regionNameKey(row.modelData))
                Accessible.name: text
                Accessible.description: I18n.t(row.modelData === 0 ? "region_cn_desc" : "region_global_desc")
                Accessible.checkable: true
                Accessible.checked: row.modelData === (sheet.region === 0 ? 0 : 1)
                onClicked: {
                    sheet.close()
                    sheet.chosen(row.modelData)
                }
                contentItem: Row {
                    spacing: 12
                    leftPadding: 8
                    RegionIcon { region: row.modelData; size: 26; anchors.verticalCenter: parent.verticalCenter }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        width: sheet.width - 110
                        Label { textFormat: Text.PlainText; text: I18n.t(SignInViews.regionNameKey(row.modelData)); font.pixelSize: Theme.fontTitleMedium; color: Theme.textPrimary }
                        Label {
                            textFormat: Text.PlainText
                            text: I18n.t(row.modelData === 0 ? "region_cn_desc" : "region_global_desc")
                            font.pixelSize: Theme.fontBodySmall
                            color: Theme.textMuted
                            elide: Text.ElideRight
                            width: parent.width
                        }
                    }
                    Text {
                        Accessible.ignored: true
                        textFormat: Text.PlainText
                        visible: row.modelData === (sheet.region === 0 ? 0 : 1)
                        text: "✓"
                        color: Theme.accent
                        font.pixelSize: Theme.fontSection
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
    }
}
