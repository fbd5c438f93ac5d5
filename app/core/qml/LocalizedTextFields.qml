pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu

// One text field per language of a value that holds a text per locale,
// English first. The owner gets each edited map through `edited`.
ColumnLayout {
    id: fields

    property var value: ({})
    property int maxLines: 1
    signal edited(var value)

    spacing: Theme.spacingSmall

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
        delegate: TextArea {
            id: field
            required property string modelData
            Layout.fillWidth: true
            text: fieldsState.textOf(field.modelData)
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            placeholderText: field.modelData
            Accessible.name: field.modelData
            Layout.maximumHeight: Math.max(1, fields.maxLines) * (field.font.pixelSize * 1.5) + field.topPadding + field.bottomPadding
            onTextChanged: fieldsState.editText(field.modelData, field.text)
        }
    }
}
