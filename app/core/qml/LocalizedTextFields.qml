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
        id: state
        value: fields.value
        onEdited: value => fields.edited(value)
    }

    Repeater {
        // Made anew only when the state reloads its fields.
        model: {
            state.generation
            return state.locales
        }
        delegate: TextArea {
            required property string modelData
            Layout.fillWidth: true
            text: state.textOf(modelData)
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            placeholderText: modelData
            Accessible.name: modelData
            Layout.maximumHeight: Math.max(1, fields.maxLines) * (font.pixelSize * 1.5) + topPadding + bottomPadding
            onTextChanged: state.editText(modelData, text)
        }
    }
}
