pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import Nolu
import Nolu.Auth

// "/app-agreement": the app agreement, with a link on to the user agreement.
Page {
    id: page
    objectName: "appAgreementPage"
    // A page is read out by its title (it shows its own heading).
    Accessible.name: I18n.t("app_agreement_page_title")
    property var route: null
    background: Rectangle { color: Theme.pageBackground }
    // Escape leaves as the back button does.
    Keys.onEscapePressed: pageBar.goBack()

    header: SignInPageHeader { id: pageBar; title: I18n.t("app_agreement_page_title"); route: page.route; showChips: false }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: list.height + 48
        clip: true
        Column {
            id: list
            x: Math.max(16, (scroller.width - 680) / 2)
            y: 24
            width: Math.min(scroller.width - 32, 680)
            spacing: 12
            AgreementHeaderCard { width: parent.width; titleKey: "app_agreement_page_title"; subtitleKey: "app_agreement_page_subtitle" }
            Rectangle {
                width: parent.width
                height: notice.implicitHeight + 32
                radius: Theme.radiusXLarge
                color: Theme.accentSurface
                Column {
                    id: notice
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 6
                    Label { textFormat: Text.PlainText; text: I18n.t("app_agreement_user_agreement_notice_title"); font.weight: Font.Bold; font.pixelSize: Theme.fontTitleMedium; color: Theme.textPrimary }
                    Label {
                        width: parent.width
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.fontBodyLarge
                        color: Theme.textBody
                        textFormat: Text.StyledText
                        linkColor: Theme.accent
                        text: I18n.t("app_agreement_user_agreement_notice_prefix") + "<a href=\"user\">"
                              + I18n.t("app_agreement_user_agreement_notice_link") + "</a>"
                              + I18n.t("app_agreement_user_agreement_notice_suffix")
                        onLinkActivated: Navigator.push("/user-agreement")
                    }
                }
            }
            Rectangle {
                width: parent.width
                height: warning.implicitHeight + 32
                radius: Theme.radiusXLarge
                color: Theme.errorSurface
                border.color: Theme.errorBorder
                Column {
                    id: warning
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 8
                    Row {
                        spacing: 8
                        TintedSvgIcon { width: 18; height: 18; asset: "assets/icons/warning.svg"; color: Theme.errorText }
                        Label { textFormat: Text.PlainText; text: I18n.t("app_agreement_notice_title"); font.weight: Font.Bold; font.pixelSize: Theme.fontTitleMedium; color: Theme.errorText }
                    }
                    Label { textFormat: Text.PlainText; width: parent.width; wrapMode: Text.Wrap; text: I18n.t("app_agreement_notice_body"); font.pixelSize: Theme.fontBodyLarge; color: Theme.errorTextStrong }
                    Repeater {
                        model: ["app_agreement_notice_item_1", "app_agreement_notice_item_2", "app_agreement_notice_item_3"]
                        delegate: Row {
                            id: point
                            required property string modelData
                            spacing: 8
                            width: warning.width
                            Rectangle { width: 5; height: 5; radius: 2.5; color: Theme.errorText; y: 8 }
                            Label { textFormat: Text.PlainText; width: point.width - 13; wrapMode: Text.Wrap; text: I18n.t(point.modelData); font.pixelSize: Theme.fontBodyLarge; color: Theme.errorTextStrong }
                        }
                    }
                }
            }
            Repeater {
                model: SignInViews.appAgreementSections()
                delegate: AgreementSectionCard {
                    required property var modelData
                    required property int index
                    width: list.width
                    number: index + 1
                    section: modelData
                }
            }
        }
    }
}
