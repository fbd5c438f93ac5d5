pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu

// One text field per language of a value that holds a text per locale,
// English first and marked as the required default. Other languages of the
// app are added from a menu and removed again. The owner gets each changed
// map (the non-blank texts, trimmed) through `edited`.
ColumnLayout {
    id: fields

    property var value: ({})
    property int maxLines: 1
    signal edited(var value)

    spacing: 8

    LocalizedTextFieldsState {
        id: fieldsState
        value: fields.value
        onEdited: value => fields.edited(value)
    }

    Repeater {
        // Made anew only when the state reloads its fields.
        model: {
            fieldsState.generation;
            return fieldsState.locales;
        }
        // The language's name stands above its field: as the field's hint
        // alone it went once the field held text.
        delegate: ColumnLayout {
            id: row
            required property string modelData
            required property int index
            readonly property string label: modelData === "en_US"
                                            ? fieldsState.labelOf(modelData) + " (" + I18n.t("multi_locale_default_required") + ")"
                                            : fieldsState.labelOf(modelData)
            Layout.fillWidth: true
            spacing: 2

            Text {
                objectName: "localizedLabel_" + row.modelData
                Layout.fillWidth: true
                text: row.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodySmall
                Accessible.ignored: true
            }
            RowLayout {
            Layout.fillWidth: true
            spacing: 4

            TextArea {
                id: field
                objectName: "localizedText_" + row.modelData
                Layout.fillWidth: true
                text: fieldsState.textOf(row.modelData)
                textFormat: TextEdit.PlainText
                wrapMode: fields.maxLines > 1 ? TextEdit.Wrap : TextEdit.NoWrap
                placeholderText: row.label
                Accessible.name: row.label
                Layout.maximumHeight: Math.max(1, fields.maxLines) * (field.font.pixelSize * 1.5) + field.topPadding + field.bottomPadding
                // One line only: Enter does not break it.
                Keys.onReturnPressed: event => { event.accepted = fields.maxLines <= 1 }
                Keys.onEnterPressed: event => { event.accepted = fields.maxLines <= 1 }
                KeyNavigation.priority: KeyNavigation.BeforeItem
                KeyNavigation.tab: remove.visible ? remove : null
                onTextChanged: fieldsState.editText(row.modelData, field.text)
            }
            AppToolButton {
                id: remove
                objectName: "localizedRemove_" + row.modelData
                visible: row.modelData !== "en_US"
                Accessible.name: I18n.t("multi_locale_remove") + " " + row.label
                ToolTip.visible: hovered
                ToolTip.text: I18n.t("multi_locale_remove")
                implicitWidth: 32
                implicitHeight: 32
                TintedSvgIcon {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    asset: "assets/icons/close.svg"
                    color: Theme.textSecondary
                }
                onClicked: fieldsState.removeLanguage(row.modelData)
            }
            }
        }
    }

    AppButton {
        id: addButton
        objectName: "localizedAddLanguage"
        visible: fieldsState.missingLanguages.length > 0
        flat: true
        font.capitalization: Font.MixedCase
        text: I18n.t("multi_locale_add_language")
        Accessible.name: text
        ToolTip.visible: hovered
        ToolTip.text: text
        icon.source: "qrc:/assets/icons/add.svg"
        icon.width: 16
        icon.height: 16
        onClicked: addMenu.popup(addButton, 0, addButton.height)
        // Entries the menu holds as its own; a choice closes it (it stayed
        // open once the chosen entry went).
        AppMenu {
            id: addMenu
            objectName: "localizedAddMenu"
            Instantiator {
                model: fieldsState.missingLanguages
                delegate: AppMenuItem {
                    required property var modelData
                    objectName: "localizedAdd_" + modelData.code
                    text: modelData.nativeName
                    Accessible.name: text
                    // Closed before the entry goes with the language it adds.
                    onTriggered: {
                        const code = modelData.code
                        addMenu.close()
                        Qt.callLater(() => fieldsState.addLanguage(code))
                    }
                }
                onObjectAdded: (index, object) => addMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => addMenu.removeItem(object)
            }
        }
    }
}
