pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Chat

// The chat's notifications: on, or muted; the one in effect is marked with
// a check. Choosing a row closes the sheet; choosing the other one changes
// the setting. Up and Down move between the rows, Enter or Space choose.
AppPopup {
    id: sheet
    objectName: "chatNotificationSheet"
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => I18n.t("me_notification"))
    property ChatMenuActions actions: null
    readonly property bool muted: actions !== null && actions.isMuted

    function choose(mute) {
        const wanted = mute
        sheet.close()
        if (sheet.actions && wanted !== sheet.muted)
            sheet.actions.chooseMuted(wanted)
    }

    parent: Overlay.overlay
    modal: true
    dim: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(parent ? parent.width : 400, 400)
    x: parent ? (parent.width - width) / 2 : 0
    // A bottom sheet below Theme.desktopFormMinWidth, else a dialog in the middle.
    y: parent ? (desktopForm ? Math.round((parent.height - height) / 2) : parent.height - height) : 0
    height: Math.min(frame.implicitHeight, (parent ? parent.height : 600) * 0.72)
    onOpened: {
        rows.currentIndex = sheet.muted ? 1 : 0
        rows.forceActiveFocus(Qt.TabFocusReason)
    }

    background: Rectangle {
        color: Theme.surface
        radius: 16
        Rectangle { visible: !sheet.desktopForm; anchors.bottom: parent.bottom; width: parent.width; height: 16; color: Theme.surface }
    }

    BottomSheetFrame {
        id: frame
        heightFactor: 0.72
        Column {
            width: parent.width
            Accessible.role: Accessible.Dialog
            Accessible.name: I18n.t("me_notification")
            BottomSheetDragHandle {
                anchors.horizontalCenter: parent.horizontalCenter
            }
            ListView {
                id: rows
                objectName: "chatNotificationRows"
                width: parent.width
                height: contentHeight
                interactive: false
                keyNavigationEnabled: true
                keyNavigationWraps: true
                Accessible.role: Accessible.List
                Accessible.name: I18n.t("me_notification")
                model: [
                    { mute: false, icon: "assets/icons/notification.svg", title: "chat_notification_enable", hint: "" },
                    { mute: true, icon: "assets/icons/notification_off.svg", title: "chat_notification_disable",
                      hint: "chat_notification_disable_hint" }
                ]
                Keys.onReturnPressed: sheet.choose(currentIndex === 1)
                Keys.onEnterPressed: sheet.choose(currentIndex === 1)
                Keys.onSpacePressed: sheet.choose(currentIndex === 1)

                delegate: Rectangle {
                    id: row
                    required property int index
                    required property var modelData
                    readonly property bool inEffect: modelData.mute === sheet.muted
                    objectName: modelData.mute ? "chatNotificationDisableRow" : "chatNotificationEnableRow"
                    width: rows.width
                    height: Math.max(56, texts.implicitHeight + 2 * Theme.spacingMedium)
                    color: hover.hovered ? Theme.surfaceMuted : Theme.surface
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: I18n.t(modelData.title)
                    Accessible.description: modelData.hint !== "" ? I18n.t(modelData.hint) : ""
                    Accessible.checkable: true
                    Accessible.checked: inEffect
                    HoverHandler { id: hover }
                    TapHandler {
                        onTapped: {
                            rows.currentIndex = row.index
                            sheet.choose(row.modelData.mute)
                        }
                    }
                    TintedSvgIcon {
                        id: icon
                        x: Theme.spacingLarge
                        anchors.verticalCenter: parent.verticalCenter
                        width: 22
                        height: 22
                        asset: row.modelData.icon
                        color: row.inEffect ? Theme.accent : Theme.textSecondary
                    }
                    Column {
                        id: texts
                        x: icon.x + icon.width + Theme.spacingMedium
                        width: check.x - x - Theme.spacingSmall
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: Theme.spacingTiny
                        Text {
                            width: parent.width
                            text: I18n.t(row.modelData.title)
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.fontBodyLarge
                            color: Theme.textPrimary
                            elide: Text.ElideRight
                        }
                        Text {
                            width: parent.width
                            visible: row.modelData.hint !== ""
                            text: row.modelData.hint !== "" ? I18n.t(row.modelData.hint) : ""
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.fontBodySmall
                            color: Theme.textSecondary
                            wrapMode: Text.Wrap
                        }
                    }
                    TintedSvgIcon {
                        id: check
                        objectName: "chatNotificationCheck"
                        anchors.right: parent.right
                        anchors.rightMargin: Theme.spacingLarge
                        anchors.verticalCenter: parent.verticalCenter
                        width: 20
                        height: 20
                        visible: row.inEffect
                        asset: "assets/icons/check.svg"
                        color: Theme.accent
                    }
                    FocusRing { focused: row.ListView.isCurrentItem && rows.activeFocus }
                }
            }
            Item { width: 1; height: Theme.spacingSmall }
        }
    }
}
