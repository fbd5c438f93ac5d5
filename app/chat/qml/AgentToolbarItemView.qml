import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Chat

// One control of the agent toolbar: a rounded button (icon or spinner, label,
// badge), a select (the same with a chevron; it opens a menu or a sheet) or
// a progress ring. Tap, Enter and Space act on it unless it is inactive.
FocusScope {
    id: view
    property var bar: null
    property var metrics: ({})
    property int row: -1
    property string itemId
    property string kind: "button"
    property string label
    property string badge
    property string tooltipText
    property string icon
    property bool loading: false
    property bool inactive: false
    property color background: Theme.surface
    property color foreground: Theme.textPrimary
    // The ink of what stands on the chat's background (the rings' labels).
    property color groundInk: Theme.textPrimary
    property string accessibleName
    property string ringLabel
    property real percent: 0
    property real windowMs: 0
    property real resetAtMs: 0
    signal activated(Item source)

    readonly property bool isProgress: view.kind === "progress"
    readonly property bool isSelect: view.kind === "select"
    readonly property real itemHeight: view.metrics.height || 36

    objectName: "chat_agent_toolbar_item_" + view.itemId
    width: view.isProgress ? view.itemHeight : Math.min(box.implicitWidth, view.metrics.itemMaxWidth || 188)
    height: view.itemHeight
    activeFocusOnTab: !view.inactive
    // Read as disabled while it cannot act; one that holds the keyboard as
    // it becomes inactive keeps it until the keyboard moves on.
    enabled: !view.inactive || view.activeFocus
    Accessible.role: view.isSelect ? Accessible.ComboBox : Accessible.Button
    Accessible.name: view.accessibleName
    Accessible.description: view.tooltipText
    Accessible.focusable: true
    Accessible.onPressAction: view.trigger()

    function trigger() {
        if (!view.inactive) view.activated(view)
    }
    Keys.onReturnPressed: view.trigger()
    Keys.onEnterPressed: view.trigger()
    Keys.onSpacePressed: view.trigger()

    ToolTip.visible: view.tooltipText !== "" && hover.hovered
    ToolTip.text: view.tooltipText
    ToolTip.delay: 500
    HoverHandler { id: hover }

    // ---- button and select ----
    Rectangle {
        id: box
        visible: !view.isProgress
        anchors.fill: parent
        radius: view.metrics.radius || 9
        color: press.pressed ? Qt.darker(view.background, 1.08) : view.background
        Behavior on color { ColorAnimation { duration: 160 } }
        implicitWidth: content.implicitWidth + 2 * (view.metrics.paddingX || 11)
        clip: true

        Row {
            id: content
            anchors.centerIn: parent
            spacing: 0
            Item {
                visible: view.loading || view.icon !== ""
                anchors.verticalCenter: parent.verticalCenter
                width: view.loading ? (view.metrics.spinnerSize || 14) : (view.metrics.iconSize || 16)
                height: width
                BusyIndicatorRing {
                    visible: view.loading
                    anchors.centerIn: parent
                    scale: parent.width / 36
                    color: view.foreground
                }
                TintedSvgIcon {
                    visible: !view.loading && view.icon !== ""
                    anchors.fill: parent
                    asset: view.icon
                    color: view.foreground
                }
            }
            Item {
                visible: labelText.visible && (view.loading || view.icon !== "")
                width: view.metrics.iconGap || 0
                height: 1
            }
            Text {
                id: labelText
                visible: view.label !== ""
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, Math.max(24, (view.metrics.itemMaxWidth || 188)
                                                          - 2 * (view.metrics.paddingX || 11) - 40))
                text: view.label
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: view.metrics.labelSize || 12.5
                font.weight: Font.DemiBold
                color: view.foreground
                textFormat: Text.PlainText
                Accessible.ignored: true
            }
            Item {
                visible: badgePill.visible
                width: view.metrics.badgeGap || 0
                height: 1
            }
            Rectangle {
                id: badgePill
                visible: view.badge !== ""
                anchors.verticalCenter: parent.verticalCenter
                radius: height / 2
                color: view.inactive ? Qt.alpha(view.foreground, 0.08) : Qt.alpha(view.foreground, 0.12)
                width: Math.min(badgeText.implicitWidth + 2 * (view.metrics.badgePaddingX || 7),
                                view.metrics.badgeMaxWidth || 96)
                height: badgeText.implicitHeight + 2 * (view.metrics.badgePaddingY || 2.5)
                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, parent.width - 2 * (view.metrics.badgePaddingX || 7))
                    text: view.badge
                    elide: Text.ElideRight
                    font.pixelSize: view.metrics.badgeTextSize || 10.5
                    font.weight: Font.DemiBold
                    color: view.foreground
                    textFormat: Text.PlainText
                    Accessible.ignored: true
                }
            }
            Item {
                visible: view.isSelect
                width: view.metrics.arrowGap || 5
                height: 1
            }
            TintedSvgIcon {
                visible: view.isSelect
                anchors.verticalCenter: parent.verticalCenter
                width: view.metrics.arrowSize || 18
                height: width
                asset: "assets/icons/toolbar_chevron_down.svg"
                color: view.foreground
            }
        }
        MouseArea {
            id: press
            anchors.fill: parent
            enabled: !view.inactive
            cursorShape: view.inactive ? Qt.ArrowCursor : Qt.PointingHandCursor
            onClicked: view.trigger()
        }
    }

    // ---- progress ----
    ProgressRing {
        visible: view.isProgress && view.windowMs <= 0
        label: view.ringLabel
        percent: view.percent
        colour: view.foreground
        labelColour: view.groundInk
        size: view.itemHeight
        inactive: view.inactive
        activeFocusOnTab: false
        Accessible.ignored: true
        onTapped: view.trigger()
    }
    TimedProgressRing {
        visible: view.isProgress && view.windowMs > 0
        label: view.ringLabel
        percent: view.percent
        colour: view.foreground
        labelColour: view.groundInk
        size: view.itemHeight
        inactive: view.inactive
        resetAt: view.resetAtMs
        windowMs: view.windowMs
        activeFocusOnTab: false
        Accessible.ignored: true
        onTapped: view.trigger()
    }

    FocusRing { radius: view.isProgress ? view.itemHeight / 2 + 2 : (view.metrics.radius || 9) + 2 }
}
