// Not a bound file: the month grid hands each day its context properties,
// which Qt 6.4 refuses for the days of a bound delegate.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu
import Nolu.Settings

// The expiry of a new webhook: a day of the coming ten years and a time
// (23:59 at first). Done reports them; Cancel changes nothing.
Rectangle {
    id: picker
    objectName: "webhookExpiryPicker"
    property date firstDate: new Date()
    property date lastDate: new Date()
    property date initialDate: new Date()
    property date chosen: initialDate
    // The first and last selectable days at midnight, for comparing with
    // the grid's days (the dates handed in may carry a time of day).
    readonly property date firstDay: new Date(firstDate.getFullYear(), firstDate.getMonth(), firstDate.getDate())
    readonly property date lastDay: new Date(lastDate.getFullYear(), lastDate.getMonth(), lastDate.getDate())
    // The calendar's names in the app's language, not the system's.
    readonly property var calendarLocale: Qt.locale(I18n.localeTag.replace("-", "_"))
    signal done(date day, int hour, int minute)
    signal cancelled()
    implicitHeight: column.implicitHeight + 20
    radius: 10
    color: Theme.surfaceMuted
    Accessible.role: Accessible.Grouping
    Accessible.name: I18n.t("chat_webhook_pick_expire")

    function reset() {
        chosen = initialDate
        grid.month = initialDate.getMonth()
        grid.year = initialDate.getFullYear()
        hour.value = 23
        minute.value = 59
    }
    // Escape closes the picker only, not the dialog around it.
    Keys.onEscapePressed: event => {
        picker.cancelled()
        event.accepted = true
    }
    // The arrow keys move the chosen day (a week up and down) within the
    // selectable range; the grid follows to the day's month.
    function focusDays() { grid.forceActiveFocus() }
    function moveDay(by) {
        const next = new Date(chosen.getFullYear(), chosen.getMonth(), chosen.getDate() + by)
        if (next < firstDay || next > lastDay)
            return
        chosen = next
        grid.month = next.getMonth()
        grid.year = next.getFullYear()
    }
    // Months are paged only within the selectable range.
    readonly property int shownMonth: grid.year * 12 + grid.month
    readonly property bool canPageBack: shownMonth > firstDay.getFullYear() * 12 + firstDay.getMonth()
    readonly property bool canPageOn: shownMonth < lastDay.getFullYear() * 12 + lastDay.getMonth()
    function shiftMonth(by) {
        if ((by < 0 && !canPageBack) || (by > 0 && !canPageOn))
            return
        let m = grid.month + by, y = grid.year
        if (m < 0) { m = 11; y -= 1 }
        if (m > 11) { m = 0; y += 1 }
        grid.month = m
        grid.year = y
    }

    ColumnLayout {
        id: column
        x: 10
        y: 10
        width: picker.width - 20
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            AppToolButton {
                id: previousMonth
                objectName: "expiryPreviousMonth"
                Accessible.name: I18n.t("chat_webhook_previous_month")
                enabled: picker.canPageBack
                text: "‹"
                onClicked: picker.shiftMonth(-1)
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: grid.title
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: Theme.fontBodyLarge
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            AppToolButton {
                id: nextMonth
                objectName: "expiryNextMonth"
                Accessible.name: I18n.t("chat_webhook_next_month")
                enabled: picker.canPageOn
                text: "›"
                onClicked: picker.shiftMonth(1)
            }
        }
        DayOfWeekRow {
            Layout.fillWidth: true
            locale: picker.calendarLocale // qmllint disable type
            delegate: Text {
                required property string shortName
                text: shortName
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                color: Theme.textSecondary
                font.pixelSize: Theme.fontLabelSmall
                Accessible.ignored: true
            }
        }
        MonthGrid {
            id: grid
            objectName: "expiryMonthGrid"
            Layout.fillWidth: true
            // The grid gives its days its own size: without a height of six
            // rows they all fell into one cell.
            Layout.preferredHeight: 6 * 30 + 5 * spacing
            locale: picker.calendarLocale // qmllint disable type
            month: picker.initialDate.getMonth()
            year: picker.initialDate.getFullYear()
            activeFocusOnTab: true
            Accessible.role: Accessible.Table
            Accessible.name: picker.chosen.toLocaleDateString(Qt.locale())
            Keys.onLeftPressed: picker.moveDay(-1)
            Keys.onRightPressed: picker.moveDay(1)
            Keys.onUpPressed: picker.moveDay(-7)
            Keys.onDownPressed: picker.moveDay(7)
            Keys.onReturnPressed: picker.done(picker.chosen, hour.value, minute.value)
            Keys.onEnterPressed: picker.done(picker.chosen, hour.value, minute.value)
            FocusRing { radius: 8 }
            delegate: Rectangle {
                id: day
                required property var model
                readonly property bool selectable: model.month === grid.month && model.date >= picker.firstDay
                                                   && model.date <= picker.lastDay
                readonly property bool picked: model.date.toDateString() === picker.chosen.toDateString()
                radius: Math.min(width, height) / 2
                color: picked ? Theme.accentFill : Theme.transparent
                Accessible.role: Accessible.Button
                Accessible.name: model.date.toLocaleDateString(grid.locale)
                Text {
                    anchors.centerIn: parent
                    text: day.model.day
                    textFormat: Text.PlainText
                    color: day.picked ? Theme.onAccentFill : day.selectable ? Theme.textPrimary : Theme.textDisabled
                    font.pixelSize: Theme.fontBodyMedium
                    Accessible.ignored: true
                }
            }
            onClicked: date => {
                if (date >= picker.firstDay && date <= picker.lastDay) picker.chosen = date
            }
        }
        // The time and the buttons on one line, the buttons on a line of
        // their own when the picker is too narrow for both (beside the time
        // they ran out of the dialog).
        GridLayout {
            Layout.fillWidth: true
            columns: picker.width >= 470 ? 6 : 3
            columnSpacing: Theme.spacingSmall
            rowSpacing: Theme.spacingSmall
            Text {
                Layout.fillWidth: true
                elide: Text.ElideRight
                text: I18n.t("chat_webhook_expiry_time")
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodyMedium
                Accessible.ignored: true
            }
            AppSpinBox {
                id: hour
                objectName: "expiryHour"
                // Two digits and the buttons: the style's width pushed the
                // row out of the dialog.
                implicitWidth: 120
                from: 0
                to: 23
                value: 23
                editable: true
                Accessible.name: I18n.t("chat_webhook_expiry_hour")
            }
            AppSpinBox {
                id: minute
                objectName: "expiryMinute"
                // Two digits and the buttons: the style's width pushed the
                // row out of the dialog.
                implicitWidth: 120
                from: 0
                to: 59
                value: 59
                editable: true
                Accessible.name: I18n.t("chat_webhook_expiry_minute")
            }
            Item { Layout.fillWidth: true }
            DialogButton {
                objectName: "expiryCancel"
                neutral: true
                text: I18n.t("common_cancel")
                onClicked: picker.cancelled()
            }
            DialogButton {
                objectName: "expiryDone"
                text: I18n.t("common_confirm")
                onClicked: picker.done(picker.chosen, hour.value, minute.value)
            }
        }
    }
}
