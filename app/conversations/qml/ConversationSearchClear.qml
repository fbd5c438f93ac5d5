import QtQuick
import QtQuick.Controls
import Nolu

// The search field's clear button; made once there is a query to clear.
AppToolButton {
    id: clear
    objectName: "conversationSearchClear"
    implicitWidth: 36
    implicitHeight: 36
    focusPolicy: Qt.StrongFocus
    text: I18n.t("a11y_clear_search")
    display: AbstractButton.IconOnly
    Accessible.name: text
    ToolTip.visible: hovered
    ToolTip.text: text
    contentItem: Item {
        TintedSvgIcon {
            anchors.centerIn: parent
            width: 16
            height: 16
            asset: "assets/icons/close.svg"
            color: Theme.textSecondary
        }
    }
}
