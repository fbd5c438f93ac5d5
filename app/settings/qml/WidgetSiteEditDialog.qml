pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu
import Nolu.Settings

// The form of a site: name and origins, then the widget's look (title,
// theme colour, button label, welcome texts per language, position,
// auto-expand). Submit checks a name and at least one origin.
ColumnLayout {
    id: dialog
    objectName: "widgetSiteEditDialog"
    property int dialogId: -1
    property WidgetSiteFormState form: null
    width: Math.min(560, (Window.width > 0 ? Window.width : 600) - 64)
    spacing: Theme.spacingSmall
    Accessible.role: Accessible.Dialog
    Accessible.name: title.text
    // The keys go to the name field as the form opens.
    Component.onCompleted: nameField.forceActiveFocus()

    Text {
        id: title
        Layout.fillWidth: true
        text: dialog.form && dialog.form.editing ? I18n.t("settings_widget_sites_edit_title")
                                                 : I18n.t("settings_widget_sites_create_title")
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.pixelSize: Theme.fontSection
        font.weight: Font.Bold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    ScrollView {
        id: scroll
        Accessible.name: title.text
        // Its bars are read out with the field they scroll.
        ScrollBar.vertical.Accessible.name: I18n.t("a11y_scroll_vertical").arg(title.text)
        ScrollBar.horizontal.Accessible.name: I18n.t("a11y_scroll_horizontal").arg(title.text)
        Layout.fillWidth: true
        // The fields scroll; title and buttons stay inside the dialog's
        // box (four fifths of the window, less the frame's own 120 px).
        Layout.preferredHeight: Math.min(fields.implicitHeight,
                                         Math.max(120, (Window.height > 0 ? Window.height : 700) * 0.8 - 120
                                                       - title.implicitHeight - actions.implicitHeight - 2 * dialog.spacing))
        contentWidth: availableWidth
        clip: true
        ColumnLayout {
            id: fields
            width: scroll.availableWidth
            spacing: 6
            Label {
                text: I18n.t("settings_widget_sites_name_label")
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodySmall
                Accessible.ignored: true
            }
            TextField {
                id: nameField
                objectName: "widgetSiteName"
                Layout.fillWidth: true
                text: dialog.form ? dialog.form.nameText : ""
                Accessible.name: I18n.t("settings_widget_sites_name_label")
                onTextEdited: dialog.form.nameText = text
            }
            Label {
                text: I18n.t("settings_widget_sites_origins_label")
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodySmall
                Accessible.ignored: true
            }
            TextArea {
                objectName: "widgetSiteOrigins"
                Layout.fillWidth: true
                Layout.minimumHeight: 56
                Layout.maximumHeight: 100
                text: dialog.form ? dialog.form.originsText : ""
                textFormat: TextEdit.PlainText
                placeholderText: "https://www.example.com"
                wrapMode: TextEdit.NoWrap
                Accessible.name: I18n.t("settings_widget_sites_origins_label")
                KeyNavigation.priority: KeyNavigation.BeforeItem
                KeyNavigation.tab: titleField
                onTextChanged: if (dialog.form && dialog.form.originsText !== text) dialog.form.originsText = text
            }
            Label {
                topPadding: Theme.spacingSmall
                text: I18n.t("settings_widget_sites_appearance")
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: Theme.fontBodyLarge
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
                // Qt 6.4 gives a Control its type's role once a screen reader runs.
                Accessible.onRoleChanged: Accessible.role = Accessible.Heading
                Accessible.name: text
            }
            Label {
                text: I18n.t("settings_widget_sites_title_label")
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodySmall
                Accessible.ignored: true
            }
            TextField {
                id: titleField
                objectName: "widgetSiteTitle"
                Layout.fillWidth: true
                text: dialog.form ? dialog.form.titleText : ""
                placeholderText: "Online Service"
                Accessible.name: I18n.t("settings_widget_sites_title_label")
                onTextEdited: dialog.form.titleText = text
            }
            Label {
                text: I18n.t("settings_widget_sites_theme_color_label")
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodySmall
                Accessible.ignored: true
            }
            Flow {
                Layout.fillWidth: true
                spacing: 10
                Repeater {
                    model: dialog.form ? dialog.form.colorChoices : []
                    delegate: ColorSwatch {
                        required property string modelData
                        objectName: "theme_color_" + modelData
                        colour: modelData
                        selected: dialog.form !== null && dialog.form.themeColor === modelData
                        onTapped: dialog.form.themeColor = modelData
                    }
                }
            }
            Label {
                text: I18n.t("settings_widget_sites_button_label")
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodySmall
                Accessible.ignored: true
            }
            TextField {
                objectName: "widgetSiteButtonLabel"
                Layout.fillWidth: true
                text: dialog.form ? dialog.form.buttonLabelText : ""
                placeholderText: "Chat"
                Accessible.name: I18n.t("settings_widget_sites_button_label")
                onTextEdited: dialog.form.buttonLabelText = text
            }
            Label {
                text: I18n.t("settings_widget_sites_welcome_label")
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodySmall
                Accessible.ignored: true
            }
            MultiLocaleTextEditor {
                Layout.fillWidth: true
                value: dialog.form ? dialog.form.welcome : ({})
                onEdited: value => dialog.form.welcome = value
            }
            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: I18n.t("settings_widget_sites_position_label")
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.pixelSize: Theme.fontBodyLarge
                    Accessible.ignored: true
                }
                AppComboBox {
                    objectName: "widgetSitePosition"
                    model: [{ value: "right", text: I18n.t("settings_widget_sites_position_right") },
                            { value: "left", text: I18n.t("settings_widget_sites_position_left") }]
                    textRole: "text"
                    valueRole: "value"
                    currentIndex: dialog.form && dialog.form.position === "left" ? 1 : 0
                    Accessible.name: I18n.t("settings_widget_sites_position_label")
                    onActivated: dialog.form.position = currentValue
                }
            }
            SettingsSwitchRow {
                Layout.fillWidth: true
                switchObjectName: "widgetSiteAutoExpand"
                title: I18n.t("settings_widget_sites_auto_expand_label")
                checked: dialog.form ? dialog.form.autoExpand : false
                divider: false
                onToggled: on => dialog.form.autoExpand = on
            }
        }
    }

    RowLayout {
        id: actions
        Layout.alignment: Qt.AlignRight
        spacing: Theme.spacingSmall
        DialogButton {
            objectName: "widgetSiteCancel"
            neutral: true
            text: I18n.t("settings_widget_sites_cancel")
            onClicked: CoreViews.dialogs.dismiss(dialog.dialogId)
        }
        SettingsFilledButton {
            objectName: "widgetSiteSubmit"
            text: dialog.form ? I18n.t(dialog.form.submitLabelKey) : ""
            onClicked: if (dialog.form.submit()) CoreViews.dialogs.close(dialog.dialogId, true)
        }
    }
}
