import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Settings

// The profile editor: nickname, introduction and (once) the user name.
// Save keeps the dialog open on a failure; both buttons wait while it runs.
Column {
    id: dialog
    objectName: "editProfileDialog"
    property int dialogId: -1
    property MeTabController controller: null
    readonly property var profile: controller ? controller.editingProfile() : ({})
    readonly property bool saving: controller !== null && controller.profileSaving
    readonly property bool usernameLocked: profile.usernameModified === true
    readonly property var constraints: CoreViews.dialogSizeConstraints(2, Window.width > 0 ? Window.width : 800,
                                                                         Window.height > 0 ? Window.height : 600)
    width: constraints["maxWidth"]
    spacing: Theme.spacingSmall
    Accessible.role: Accessible.Dialog
    Accessible.name: I18n.t("me_edit_profile")
    // The keys go to the nickname as the dialog opens. A tap beside the
    // dialog does not close it, Escape does, as Cancel (not while it saves).
    Component.onCompleted: nickname.forceActiveFocus()
    Keys.onEscapePressed: event => {
        if (!dialog.saving)
            CoreViews.dialogs.dismiss(dialog.dialogId)
        event.accepted = true
    }

    function save() {
        if (!controller || saving) return
        controller.saveProfile(dialogId, nickname.text, introduction.text, username.text)
    }

    Text {
        width: parent.width
        bottomPadding: Theme.spacingSmall
        text: I18n.t("me_edit_profile")
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.pixelSize: Theme.fontSection
        font.weight: Font.DemiBold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    Text {
        width: parent.width
        text: I18n.t("profile_edit_nickname")
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: Theme.fontBodySmall
        Accessible.ignored: true
    }
    TextField {
        id: nickname
        objectName: "editNickname"
        width: parent.width
        focus: true
        text: dialog.profile.nickname || ""
        placeholderText: I18n.t("profile_edit_nickname_hint")
        maximumLength: 32
        selectByMouse: true
        Accessible.name: I18n.t("profile_edit_nickname")
        Accessible.description: I18n.t("profile_edit_nickname_tip")
        onAccepted: introduction.forceActiveFocus()
        KeyNavigation.tab: introduction
    }
    Text {
        width: parent.width
        text: I18n.t("profile_edit_nickname_tip")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textHint
        font.pixelSize: Theme.fontLabelSmall
        Accessible.ignored: true
    }

    Text {
        width: parent.width
        topPadding: Theme.spacingSmall
        text: I18n.t("profile_edit_introduction")
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: Theme.fontBodySmall
        Accessible.ignored: true
    }
    ScrollView {
        Accessible.name: I18n.t("profile_edit_introduction")
        // Its bars are read out with the field they scroll.
        ScrollBar.vertical.Accessible.name: I18n.t("a11y_scroll_vertical").arg(I18n.t("profile_edit_introduction"))
        ScrollBar.horizontal.Accessible.name: I18n.t("a11y_scroll_horizontal").arg(I18n.t("profile_edit_introduction"))
        width: parent.width
        height: Math.min(Math.max(3, introduction.lineCount), 5) * (introduction.font.pixelSize * 1.45) + 28
        TextArea {
            id: introduction
            objectName: "editIntroduction"
            text: dialog.profile.introduction || ""
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            placeholderText: I18n.t("profile_edit_introduction_hint")
            selectByMouse: true
            Accessible.name: I18n.t("profile_edit_introduction")
            Accessible.description: I18n.t("profile_edit_introduction_tip")
            // Tab leaves the field: line breaks come from Enter.
            KeyNavigation.tab: (username.enabled ? username : saveButton) as Item
            KeyNavigation.backtab: nickname
            onTextChanged: if (length > 300) remove(300, length)
        }
    }
    Text {
        width: parent.width
        text: I18n.t("profile_edit_introduction_tip")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textHint
        font.pixelSize: Theme.fontLabelSmall
        Accessible.ignored: true
    }

    Text {
        width: parent.width
        topPadding: Theme.spacingSmall
        text: I18n.t("profile_edit_username")
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: Theme.fontBodySmall
        Accessible.ignored: true
    }
    TextField {
        id: username
        objectName: "editUsername"
        width: parent.width
        text: dialog.profile.username || ""
        enabled: !dialog.usernameLocked
        placeholderText: I18n.t("profile_edit_username_hint")
        maximumLength: 20
        selectByMouse: true
        Accessible.name: I18n.t("profile_edit_username")
        Accessible.description: usernameTip.text
        onAccepted: dialog.save()
    }
    Text {
        id: usernameTip
        width: parent.width
        text: dialog.usernameLocked ? I18n.t("profile_edit_username_tip_used") : I18n.t("profile_edit_username_tip_once")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textHint
        font.pixelSize: Theme.fontLabelSmall
        Accessible.ignored: true
    }

    Row {
        anchors.right: parent.right
        topPadding: Theme.spacingSmall
        spacing: Theme.spacingSmall
        DialogButton {
            objectName: "editProfileCancel"
            neutral: true
            waiting: dialog.saving
            text: I18n.t("common_cancel")
            onClicked: CoreViews.dialogs.dismiss(dialog.dialogId)
        }
        SettingsFilledButton {
            id: saveButton
            objectName: "editProfileSave"
            busy: dialog.saving
            text: I18n.t("common_save")
            onClicked: dialog.save()
        }
    }
}
