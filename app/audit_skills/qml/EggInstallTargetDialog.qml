pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu
import Nolu.AuditSkills

// Which agent takes an egg, when more than one can: a field that opens the
// agent picker, a hint saying what the chosen agent will do (install the
// skill, or hatch a new agent), and the install. The first candidate is
// chosen at start.
AppPopup {
    id: dialog
    objectName: "eggInstallTargetDialog"
    property EggsPondController controller: null
    property int row: -1
    property var egg: ({})
    // {id, label, skill} in the order the egg offers them.
    property var candidates: []
    property string selectedId: ""
    readonly property var selected: {
        for (let i = 0; i < candidates.length; ++i)
            if (String(candidates[i].id).trim() === selectedId.trim()) return candidates[i]
        return null
    }
    readonly property bool skillMode: selected !== null && selected.skill

    function openWith(r, e, list) {
        row = r
        egg = e
        candidates = list
        selectedId = list.length > 0 ? list[0].id : ""
        open()
    }

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(parent ? parent.width - 2 * Theme.spacingLarge : 480, 480)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? Math.max(Theme.spacingLarge, (parent.height - height) / 2) : 0
    padding: Theme.spacingLarge
    onOpened: field.forceActiveFocus(Qt.TabFocusReason)
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => title.text)
    background: Rectangle { color: Theme.surface; radius: Theme.radiusSheet }

    ColumnLayout {
        width: parent.width
        spacing: Theme.spacingMedium
        Text {
            id: title
            objectName: "eggInstallTargetTitle"
            Layout.fillWidth: true
            text: dialog.skillMode ? I18n.t("eggs_pond_install_dialog_title_skill") : I18n.t("eggs_pond_install_dialog_title")
            font.pixelSize: Theme.fontTitleLarge
            font.weight: Font.DemiBold
            color: Theme.textPrimary
            textFormat: Text.PlainText
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            Layout.fillWidth: true
            text: dialog.egg.name || ""
            font.pixelSize: 15
            font.weight: Font.Bold
            color: Theme.textPrimary
            elide: Text.ElideRight
            textFormat: Text.PlainText
        }
        Text {
            text: I18n.t("eggs_pond_select_agent_label")
            font.weight: Font.DemiBold
            color: Theme.textPrimary
            textFormat: Text.PlainText
        }
        AbstractButton {
            id: field
            objectName: "egg_market_agent_picker_field"
            Layout.fillWidth: true
            implicitHeight: 44
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.ComboBox
            Accessible.name: I18n.t("eggs_pond_select_agent_label")
            Accessible.description: dialog.selected ? dialog.selected.label : ""
            Keys.onReturnPressed: picker.openWith(dialog.candidates, dialog.selectedId)
            Keys.onSpacePressed: picker.openWith(dialog.candidates, dialog.selectedId)
            onClicked: picker.openWith(dialog.candidates, dialog.selectedId)
            background: Rectangle {
                radius: Theme.radiusSmall
                color: Theme.surface
                border.color: field.activeFocus ? Theme.accent : Theme.border
                border.width: field.activeFocus ? 2 : 1
            }
            contentItem: RowLayout {
                Text {
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.spacingMedium
                    text: dialog.selected ? dialog.selected.label : ""
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.textPrimary
                    textFormat: Text.PlainText
                }
                TintedSvgIcon {
                    Layout.rightMargin: Theme.spacingMedium
                    width: 18
                    height: 18
                    asset: "assets/icons/chevron_down.svg"
                    color: Theme.textSecondary
                }
            }
        }
        Text {
            objectName: "eggInstallTargetHint"
            visible: dialog.selected !== null
            Layout.fillWidth: true
            text: dialog.selected === null ? ""
                : (dialog.skillMode ? I18n.t("eggs_pond_install_hint_skill_target") : I18n.t("eggs_pond_install_hint_hatch_new")).arg(dialog.selected.label)
            font.pixelSize: 12
            opacity: 0.6
            color: Theme.textPrimary
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: Theme.spacingSmall
            AppButton {
                objectName: "eggInstallTargetCancel"
                flat: true
                text: I18n.t("common_cancel")
                onClicked: dialog.close()
            }
            AppButton {
                objectName: "eggInstallTargetConfirm"
                highlighted: true
                enabled: dialog.selected !== null && dialog.controller !== null && !dialog.controller.installing
                text: dialog.skillMode ? I18n.t("eggs_pond_install_confirm_skill") : I18n.t("eggs_pond_install_confirm")
                onClicked: {
                    const id = dialog.selected.id
                    dialog.close()
                    dialog.controller.install(dialog.row, id)
                }
            }
        }
    }

    EggAgentPicker {
        id: picker
        onPicked: id => dialog.selectedId = id
    }
}
