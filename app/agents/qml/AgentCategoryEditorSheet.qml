import QtQuick
import QtQuick.Controls
import Nolu

// The sheet that names a new category or renames one: one field (a blank
// name is refused), save. Save closes the sheet, then asks the page.
AppPopup {
    id: sheet
    objectName: "agentCategoryEditor"
    signal saved(string mode, string id, string parentId, string text)
    property string mode: "create"
    property string categoryId: ""
    property string parentId: "0"
    property string error: ""
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => title.text)

    function openWith(newMode, category) {
        mode = newMode
        categoryId = category.id || ""
        parentId = category.parentId || "0"
        field.text = mode === "rename" ? (category.name || "") : ""
        error = ""
        open()
        // At once, so that typing during the sheet's slide replaces the name.
        field.forceActiveFocus()
        field.selectAll()
    }
    function save() {
        error = field.text.trim() === "" ? I18n.t("ai_agent_category_name_required") : ""
        if (error !== "")
            return
        const text = field.text
        close()
        saved(mode, categoryId, parentId, text)
    }

    parent: Overlay.overlay
    modal: true
    dim: true
    focus: true
    padding: 0
    readonly property real areaWidth: parent ? parent.width : 480
    readonly property real areaHeight: parent ? parent.height : 720
    width: Math.min(areaWidth, 560)
    height: column.implicitHeight
    x: (areaWidth - width) / 2
    // A bottom sheet below Theme.desktopFormMinWidth, else a dialog in the middle.
    y: desktopForm ? Math.round((areaHeight - height) / 2) : areaHeight - height
    enter: Transition {
        enabled: !sheet.desktopForm
        NumberAnimation { property: "y"; from: sheet.areaHeight; duration: 180; easing.type: Easing.OutCubic }
    }
    background: Rectangle {
        color: Theme.surface
        radius: Theme.radiusSheet
        Rectangle { visible: !sheet.desktopForm; anchors.bottom: parent.bottom; width: parent.width; height: parent.radius; color: parent.color }
    }
    onOpened: if (!field.activeFocus) field.forceActiveFocus()

    Column {
        id: column
        x: Theme.pagePadding
        width: sheet.width - 2 * Theme.pagePadding
        topPadding: Theme.spacingLarge
        bottomPadding: Theme.spacingLarge
        spacing: Theme.spacingMedium

        Text {
            id: title
            textFormat: Text.PlainText
            Accessible.role: Accessible.Heading
            Accessible.name: text
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: I18n.t(sheet.mode === "rename" ? "ai_agent_category_edit" : "ai_agent_category_create")
            color: Theme.textPrimary
            font.pixelSize: Theme.fontTitleMedium
            font.weight: Font.Bold
        }
        Text {
            textFormat: Text.PlainText
            Accessible.ignored: true
            width: parent.width
            text: I18n.t("ai_agent_category_name")
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodySmall
        }
        TextField {
            id: field
            objectName: "agentCategoryNameField"
            width: parent.width
            placeholderText: I18n.t("ai_agent_category_name")
            selectByMouse: true
            Accessible.name: I18n.t("ai_agent_category_name")
            Accessible.description: sheet.error
            onTextChanged: if (sheet.error !== "") sheet.error = ""
            Keys.onReturnPressed: sheet.save()
            Keys.onEnterPressed: sheet.save()
        }
        Text {
            objectName: "agentCategoryNameError"
            visible: sheet.error !== ""
            textFormat: Text.PlainText
            width: parent.width
            text: sheet.error
            color: Theme.errorText
            font.pixelSize: Theme.fontBodySmall
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        AgentFilledButton {
            objectName: "agentCategorySave"
            width: parent.width
            text: I18n.t("common_save")
            onClicked: sheet.save()
        }
    }
}
