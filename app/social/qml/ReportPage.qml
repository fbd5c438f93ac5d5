pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu
import Nolu.Conversations
import Nolu.Social

// "/report": who is reported, one reason, a description, one to three
// screenshots, the status line and the submit button, one under the other.
// By keyboard: Tab through the chips, the field, the tiles and the button;
// Space or Enter picks a chip or a tile; Delete removes the focused picture.
Rectangle {
    id: page
    objectName: "reportPage"
    property var route: null
    readonly property ReportController controller: route ? route.object("reportController") as ReportController : null
    readonly property bool busy: controller !== null && controller.submitting
    color: Theme.pageBackground
    // The banners keep clear of the title bar.
    readonly property real overlayTop: topBar.height
    Accessible.role: Accessible.Pane
    Accessible.name: I18n.t("report_title")
    Keys.onEscapePressed: Navigator.maybePopRoute(route ? route.routeId : "")

    PageTopBar {
        id: topBar
        width: parent.width
        route: page.route
        title: I18n.t("report_title")
        z: 2
    }

    Flickable {
        id: flick
        objectName: "reportScroll"
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: column.implicitHeight + 2 * Theme.pagePadding
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { Accessible.name: I18n.t("report_title") }

        // Keeps what the keyboard reached in view.
        function reveal(focused) {
            // The description scrolls itself: the page shows its box.
            const item = focused === description ? descriptionScroll : focused
            if (!item || !column.contains(column.mapFromItem(item, 0, 0)))
                return
            const top = column.mapFromItem(item, 0, 0).y + column.y
            const bottom = top + item.height
            if (top < contentY)
                contentY = Math.max(0, top - Theme.spacingMedium)
            else if (bottom > contentY + height)
                contentY = Math.min(contentHeight - height, bottom - height + Theme.spacingMedium)
        }
        Connections {
            target: page.Window.window
            function onActiveFocusItemChanged() { flick.reveal(page.Window.activeFocusItem) }
        }

        Column {
            id: column
            x: Math.max(Theme.pagePadding, (flick.width - width) / 2)
            y: Theme.pagePadding
            width: Math.min(flick.width - 2 * Theme.pagePadding, 760)
            spacing: Theme.spacingLarge

            // Who is reported.
            Row {
                objectName: "reportTargetHeader"
                width: column.width
                spacing: Theme.spacingMedium
                Accessible.role: Accessible.StaticText
                Accessible.name: page.controller ? page.controller.title + ", " + page.controller.subtitle : ""
                AppAvatar {
                    size: 48
                    isGroup: page.controller !== null && page.controller.isGroup
                    name: page.controller ? page.controller.title : ""
                    imageUrl: page.controller ? page.controller.avatarUrl : ""
                    colour: CoreViews.paletteColorFor(page.controller ? page.controller.avatarSeed : "")
                }
                Column {
                    width: parent.width - 48 - parent.spacing
                    spacing: Theme.spacingTiny
                    Text {
                        width: parent.width
                        text: page.controller ? page.controller.title : ""
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontTitleMedium
                        font.weight: Font.Bold
                        color: Theme.textPrimary
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    Text {
                        width: parent.width
                        text: page.controller ? page.controller.subtitle : ""
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontBodySmall
                        color: Theme.textSecondary
                        wrapMode: Text.Wrap
                        maximumLineCount: 4
                        elide: Text.ElideRight
                    }
                    Rectangle {
                        objectName: "reportTargetType"
                        width: pill.implicitWidth + 16
                        height: pill.implicitHeight + 6
                        radius: height / 2
                        color: Theme.accentSurface
                        Text {
                            id: pill
                            anchors.centerIn: parent
                            text: I18n.t(page.controller && page.controller.isGroup ? "report_target_type_group" : "report_target_type_user")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.fontLabelSmall
                            color: Theme.accent
                        }
                    }
                }
            }

            ReportSectionCard {
                width: column.width
                title: I18n.t("report_reason_title")
                Flow {
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: page.controller ? page.controller.reasons : []
                        delegate: ReportReasonChip {
                            required property var modelData
                            code: modelData.code
                            label: modelData.label
                            selected: page.controller !== null && page.controller.reason === modelData.code
                            onPicked: page.controller.selectReason(code)
                        }
                    }
                }
            }

            ReportSectionCard {
                width: column.width
                title: I18n.t("report_description_title")
                // Four to five lines; a longer text scrolls inside.
                ScrollView {
                    id: descriptionScroll
                    objectName: "reportDescriptionScroll"
                    Accessible.name: I18n.t("report_description_title")
                    // Its bars are read out with the field they scroll.
                    ScrollBar.horizontal.Accessible.name: I18n.t("a11y_scroll_horizontal").arg(I18n.t("report_description_title"))
                    width: parent.width
                    height: Math.min(Math.max(description.implicitHeight, 4 * 22 + description.topPadding + description.bottomPadding),
                                     5 * 22 + description.topPadding + description.bottomPadding)
                    ScrollBar.vertical.policy: ScrollBar.AsNeeded
                    ScrollBar.vertical.Accessible.name: I18n.t("a11y_scroll_vertical").arg(I18n.t("report_description_title"))
                TextArea {
                    id: description
                    objectName: "reportDescription"
                    wrapMode: TextArea.Wrap
                    textFormat: TextEdit.PlainText
                    placeholderText: I18n.t("report_description_hint")
                    Accessible.name: I18n.t("report_description_title")
                    Accessible.description: I18n.t("report_description_helper")
                    text: page.controller ? page.controller.description : ""
                    // At most 500 code points: what comes in beyond them is
                    // cut as it is typed or pasted.
                    onTextChanged: {
                        if (!page.controller || text === page.controller.description)
                            return
                        const edit = page.controller.limitDescriptionEdit(page.controller.description, text)
                        if (edit.text !== text) {
                            text = edit.text
                            cursorPosition = edit.cursor
                            return
                        }
                        page.controller.description = text
                    }
                    // Tab leaves the field rather than typing a tab.
                    KeyNavigation.priority: KeyNavigation.BeforeItem
                    KeyNavigation.tab: evidence.firstTile
                }
                }
                Row {
                    width: parent.width
                    Text {
                        width: parent.width - counter.width
                        text: I18n.t("report_description_helper")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontBodySmall
                        color: Theme.textSecondary
                        wrapMode: Text.Wrap
                    }
                    Text {
                        id: counter
                        objectName: "reportDescriptionCounter"
                        readonly property int used: page.controller ? page.controller.descriptionLength : 0
                        text: used + "/500"
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontBodySmall
                        color: used > 500 ? Theme.error : Theme.textSecondary
                    }
                }
            }

            ReportSectionCard {
                id: evidence
                width: column.width
                title: I18n.t("report_evidence_title")
                readonly property Item firstTile: tiles.count > 0 ? tiles.itemAt(0) : addTile
                Text {
                    width: parent.width
                    text: I18n.t("report_evidence_hint").arg("3")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontBodySmall
                    color: Theme.textSecondary
                    wrapMode: Text.Wrap
                }
                Grid {
                    id: grid
                    objectName: "reportEvidenceGrid"
                    width: parent.width
                    columns: 3
                    spacing: 12
                    readonly property real cell: (width - 2 * spacing) / 3
                    Repeater {
                        id: tiles
                        model: page.controller ? page.controller.screenshotUrls : []
                        delegate: ReportScreenshotTile {
                            required property int index
                            required property string modelData
                            width: grid.cell
                            height: grid.cell
                            tileIndex: index
                            source: modelData
                            removable: !page.busy
                            onRemoveRequested: page.controller.removeScreenshot(index)
                        }
                    }
                    ReportAddScreenshotTile {
                        id: addTile
                        width: grid.cell
                        height: grid.cell
                        enabled: page.controller !== null && page.controller.canAddScreenshot
                        onPicked: page.controller.addScreenshot()
                    }
                }
            }

            // The status line: nothing, an error, or progress and success.
            Rectangle {
                objectName: "reportStatus"
                readonly property bool error: page.controller !== null && page.controller.statusIsError
                readonly property color tone: error ? Theme.error : Theme.success
                visible: page.controller !== null && page.controller.statusMessage !== ""
                width: column.width
                height: visible ? statusText.implicitHeight + 20 : 0
                radius: Theme.radiusMedium
                color: Theme.transparent
                Accessible.role: Accessible.AlertMessage
                // The tone at 12 % behind and at 28 % around.
                Rectangle {
                    anchors.fill: parent
                    radius: parent.radius
                    color: parent.tone
                    opacity: 0.12
                }
                Rectangle {
                    anchors.fill: parent
                    radius: parent.radius
                    color: Theme.transparent
                    border.color: parent.tone
                    opacity: 0.28
                }
                Accessible.name: statusText.text
                TintedSvgIcon {
                    id: statusIcon
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 18
                    asset: parent.error ? "assets/icons/error.svg" : "assets/icons/check.svg"
                    color: parent.tone
                }
                Text {
                    id: statusText
                    objectName: "reportStatusText"
                    x: statusIcon.x + statusIcon.width + 8
                    width: parent.width - x - 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.controller ? page.controller.statusMessage : ""
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontBodyMedium
                    font.weight: Font.DemiBold
                    color: parent.tone
                    wrapMode: Text.Wrap
                }
            }

            FilledButton {
                objectName: "reportSubmit"
                width: column.width
                text: page.busy ? I18n.t("common_loading") : I18n.t("report_submit")
                busy: page.busy
                enabled: page.controller !== null
                onClicked: page.controller.submit()
            }
        }
    }
}
