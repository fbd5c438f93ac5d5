import QtQuick

// The rows of a settings card, one under the other, with the card's corner
// radius and edge width for the rows that end it (SettingsRow).
Column {
    property real cornerRadius: 0
    property real edgeWidth: 0
}
