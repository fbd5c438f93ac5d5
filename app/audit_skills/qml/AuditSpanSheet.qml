pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Conversations
import Nolu.AuditSkills

// The sheet of one step: the span as indented JSON with its captured
// contents read and put in place, retry for those that failed, and a copy
// of the whole once every content is in.
AppPopup {
    id: sheet
    objectName: "auditSpanSheet"
    property AuditContentViewer viewer: null
    signal released(AuditContentViewer viewer)
    readonly property font monoFont: Qt.font({ family: "monospace", pixelSize: Theme.fontBodySmall })

    function openWith(v) {
        sheet.viewer = v
        open()
    }

    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => I18n.t("chat_audit_detail_span_sheet_title"))
    parent: Overlay.overlay
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(parent ? parent.width : 800, 960)
    height: (parent ? parent.height : 600) * 0.82
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: 0
    onOpened: {
        if (viewer) viewer.start()
        jsonList.forceActiveFocus(Qt.TabFocusReason)
    }
    onClosed: {
        const v = viewer
        viewer = null
        if (v) sheet.released(v)
    }
    background: Rectangle {
        color: Theme.surface
        radius: Theme.radiusSheet
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: parent.radius; color: parent.color }
    }

    Connections {
        target: sheet.viewer
        function onCopied() { snack.show(I18n.t("chat_audit_detail_json_copied")) }
        function onModelReset() { if (sheet.viewer) sheet.viewer.setLayout(jsonList.width, sheet.monoFont) }
    }

    Item {
        anchors.fill: parent
        Item {
            id: head
            x: Theme.spacingLarge
            y: Theme.spacingMedium
            width: parent.width - 2 * Theme.spacingLarge
            height: Math.max(headTexts.implicitHeight, closeButton.height)
            Column {
                id: headTexts
                width: parent.width - closeButton.width - Theme.spacingSmall
                spacing: 2
                Text {
                    width: parent.width
                    text: I18n.t("chat_audit_detail_span_sheet_title")
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.textPrimary
                    font.pixelSize: Theme.fontSheetTitle
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "auditSpanSheetSubtitle"
                    width: parent.width
                    text: sheet.viewer ? sheet.viewer.subtitle : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.textSecondary
                    font.pixelSize: Theme.fontBodySmall
                }
            }
            TitleBarButton {
                id: closeButton
                objectName: "auditSpanSheetClose"
                anchors.right: parent.right
                anchors.top: parent.top
                iconAsset: "assets/icons/close.svg"
                label: I18n.t("common_close")
                onActivated: sheet.close()
            }
        }

        Rectangle {
            id: panel
            x: Theme.spacingLarge
            anchors.top: head.bottom
            anchors.topMargin: Theme.spacingSmall
            anchors.bottom: note.top
            anchors.bottomMargin: Theme.spacingSmall
            width: parent.width - 2 * Theme.spacingLarge
            radius: 14
            color: Theme.surfaceMuted
            clip: true
            ProgressBar {
                id: loadingBar
                objectName: "audit-span-content-loading"
                width: parent.width
                height: visible ? 3 : 0
                indeterminate: true
                visible: sheet.viewer !== null && sheet.viewer.loadingContents
                Accessible.name: I18n.t("common_please_wait")
            }
            Item {
                id: errorRow
                objectName: "auditSpanSheetErrors"
                anchors.top: loadingBar.bottom
                width: parent.width
                visible: sheet.viewer !== null && sheet.viewer.errorText !== ""
                height: visible ? Math.max(errorText.implicitHeight, retry.implicitHeight) + 2 * Theme.spacingSmall : 0
                TintedSvgIcon {
                    id: errorIcon
                    x: Theme.spacingMedium
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 18
                    asset: "assets/icons/error.svg"
                    color: Theme.error
                }
                Text {
                    id: errorText
                    anchors.left: errorIcon.right
                    anchors.leftMargin: Theme.spacingSmall
                    anchors.right: retry.left
                    anchors.rightMargin: Theme.spacingSmall
                    anchors.verticalCenter: parent.verticalCenter
                    text: sheet.viewer ? sheet.viewer.errorText : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    color: Theme.errorText
                    font.pixelSize: Theme.fontBodySmall
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }
                AppButton {
                    id: retry
                    objectName: "auditSpanSheetRetry"
                    anchors.right: parent.right
                    anchors.rightMargin: Theme.spacingSmall
                    anchors.verticalCenter: parent.verticalCenter
                    flat: true
                    text: I18n.t("common_retry")
                    onClicked: sheet.viewer.retryFailedContents()
                }
            }
            ListView {
                id: jsonList
                objectName: "audit-span-json"
                anchors.top: errorRow.bottom
                anchors.bottom: parent.bottom
                x: Theme.spacingMedium
                width: parent.width - 2 * Theme.spacingMedium
                topMargin: Theme.spacingSmall
                bottomMargin: Theme.spacingSmall
                clip: true
                model: sheet.viewer
                activeFocusOnTab: true
                keyNavigationEnabled: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                Accessible.role: Accessible.List
                Accessible.name: I18n.t("chat_audit_detail_span_sheet_title")
                onWidthChanged: if (sheet.viewer) sheet.viewer.setLayout(width, sheet.monoFont)
                onModelChanged: if (sheet.viewer) sheet.viewer.setLayout(width, sheet.monoFont)
                delegate: AuditJsonRow {
                    width: jsonList.width
                    monoFont: sheet.monoFont
                    onToggleRequested: path => sheet.viewer.toggle(path)
                }
            }
        }

        Text {
            id: note
            x: Theme.spacingLarge
            anchors.bottom: copyButton.top
            anchors.bottomMargin: Theme.spacingSmall
            width: parent.width - 2 * Theme.spacingLarge
            text: I18n.t("chat_audit_detail_span_sheet_note")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodySmall
        }
        AppButton {
            id: copyButton
            objectName: "auditCopyFullJson"
            x: Theme.spacingLarge
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Theme.spacingLarge
            width: parent.width - 2 * Theme.spacingLarge
            highlighted: true
            enabled: sheet.viewer !== null && sheet.viewer.canCopy
            icon.source: "qrc:/assets/icons/copy.svg"
            text: I18n.t("chat_audit_detail_copy_full_json")
            onClicked: sheet.viewer.copyFullJson()
        }
        AuditSnackBar { id: snack }
    }
}
