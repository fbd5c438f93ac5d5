pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import Nolu
import Nolu.Auth

// "/user-agreement": the user agreement, read only.
Page {
    id: page
    objectName: "userAgreementPage"
    // A page is read out by its title (it shows its own heading).
    Accessible.name: I18n.t("user_agreement_page_title")
    property var route: null
    background: Rectangle { color: Theme.pageBackground }
    // Escape leaves as the back button does.
    Keys.onEscapePressed: pageBar.goBack()

    header: SignInPageHeader { id: pageBar; title: I18n.t("user_agreement_page_title"); route: page.route; showChips: false }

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
            AgreementHeaderCard { width: parent.width; titleKey: "user_agreement_page_title"; subtitleKey: "user_agreement_page_subtitle" }
            Repeater {
                model: SignInViews.userAgreementSections()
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
