pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu

// The sheet that picks the kind of agent client: the guides as they were
// when it opened, a check mark on the chosen one. A row closes it with the
// row's type; Escape or a tap outside closes it with nothing.
AppPopup {
    id: sheet
    // "agent-setup-guide" or "quick-onboard-type": the keys of the list and rows.
    property string keyPrefix: "agent-setup-guide"
    property string listKey: keyPrefix + "-sheet"
    property string rowKey: keyPrefix + "-option-"
    property var guides: []
    property string selectedType: ""
    signal picked(string type)

    function openWith(list, selected) {
        guides = list.slice()
        selectedType = selected
        open()
    }
    function pick(type) {
        close()
        picked(type)
    }

    parent: Overlay.overlay
    modal: true
    dim: true
    focus: true
    padding: 0
    readonly property real areaWidth: parent ? parent.width : 480
    readonly property real areaHeight: parent ? parent.height : 720
    width: Math.min(areaWidth, 640)
    height: Math.min(scroller.y + list.height + Theme.spacingLarge, areaHeight * 0.72)
    x: (areaWidth - width) / 2
    // A bottom sheet below Theme.desktopFormMinWidth, else a dialog in the middle.
    y: desktopForm ? Math.round((areaHeight - height) / 2) : areaHeight - height
    enter: Transition {
        enabled: !sheet.desktopForm
        NumberAnimation { property: "y"; from: sheet.areaHeight; duration: 180; easing.type: Easing.OutCubic }
    }
    background: Rectangle {
        color: Theme.surface
        radius: 16
        Rectangle { visible: !sheet.desktopForm; anchors.bottom: parent.bottom; width: parent.width; height: parent.radius; color: parent.color }
    }
    Component.onCompleted: contentItem.parent.Accessible.name = I18n.t("ai_agent_api_install_type_label")
    onOpened: {
        let index = 0
        for (let i = 0; i < guides.length; ++i) if (guides[i].type === selectedType) index = i
        if (rows.count > 0) rows.itemAt(index).forceActiveFocus(Qt.TabFocusReason)
    }

    Column {
        id: column
        width: sheet.width
        topPadding: Theme.spacingSmall
        spacing: Theme.spacingSmall

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 4
            radius: 2
            color: Theme.handle
        }
        Text {
            x: Theme.pagePadding
            width: parent.width - 2 * Theme.pagePadding
            textFormat: Text.PlainText
            elide: Text.ElideRight
            text: I18n.t("ai_agent_api_install_type_label")
            color: Theme.textPrimary
            font.pixelSize: Theme.fontTitleMedium
            font.weight: Font.Bold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Flickable {
            id: scroller
            objectName: sheet.listKey
            width: parent.width
            height: Math.max(0, sheet.height - y - Theme.spacingLarge)
            contentHeight: list.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { Accessible.name: I18n.t("ai_agent_api_install_type_label") }
            Column {
                id: list
                width: scroller.width
                Repeater {
                    id: rows
                    model: sheet.guides
                    delegate: Rectangle {
                        id: row
                        required property var modelData
                        required property int index
                        readonly property bool chosen: modelData.type === sheet.selectedType
                        objectName: sheet.rowKey + modelData.type
                        width: list.width
                        height: Math.max(56, rowText.height + 2 * Theme.spacingMedium)
                        color: activeFocus || hover.hovered ? Theme.surfaceMuted : Theme.surface
                        activeFocusOnTab: true
                        Accessible.role: Accessible.RadioButton
                        Accessible.checkable: true
                        Accessible.checked: chosen
                        Accessible.name: modelData.label
                        Accessible.description: modelData.intro
                        Accessible.onPressAction: sheet.pick(row.modelData.type)
                        Keys.onReturnPressed: sheet.pick(modelData.type)
                        Keys.onEnterPressed: sheet.pick(modelData.type)
                        Keys.onSpacePressed: sheet.pick(modelData.type)
                        Keys.onDownPressed: if (index + 1 < rows.count) rows.itemAt(index + 1).forceActiveFocus(Qt.TabFocusReason)
                        Keys.onUpPressed: if (index > 0) rows.itemAt(index - 1).forceActiveFocus(Qt.TabFocusReason)
                        onActiveFocusChanged: if (activeFocus) {
                            if (y < scroller.contentY) scroller.contentY = y
                            else if (y + height > scroller.contentY + scroller.height)
                                scroller.contentY = y + height - scroller.height
                        }
                        Column {
                            id: rowText
                            x: Theme.pagePadding
                            width: row.width - x - check.width - Theme.pagePadding - Theme.spacingSmall
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            Text {
                                width: parent.width
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                text: row.modelData.label
                                color: Theme.textPrimary
                                font.pixelSize: Theme.fontBodyLarge
                                font.weight: row.chosen ? Font.Bold : Font.Normal
                                Accessible.ignored: true
                            }
                            Text {
                                visible: row.modelData.intro !== ""
                                width: parent.width
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                text: row.modelData.intro
                                color: Theme.textSecondary
                                font.pixelSize: Theme.fontBodySmall
                                Accessible.ignored: true
                            }
                        }
                        TintedSvgIcon {
                            id: check
                            anchors.right: parent.right
                            anchors.rightMargin: Theme.pagePadding
                            anchors.verticalCenter: parent.verticalCenter
                            asset: "assets/icons/check.svg"
                            color: Theme.accent
                            opacity: row.chosen ? 1 : 0
                        }
                        FocusRing { focused: row.activeFocus }
                        HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
                        TapHandler { onTapped: sheet.pick(row.modelData.type) }
                    }
                }
            }
        }
    }
}
