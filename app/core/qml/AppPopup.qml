import QtQuick
import QtQuick.Controls
import Nolu

// The app's popup (sheets, pickers, panels): modal or dimming, it dims the
// page with the app's scrim, as the app's dialogs do. A sheet rises from the
// window's bottom edge only on a narrow window: from Theme.desktopFormMinWidth
// on it stands as a dialog in the middle (`desktopForm`).
Popup {
    readonly property bool desktopForm: (parent ? parent.width : 0) >= Theme.desktopFormMinWidth
    Overlay.modal: PopupScrim {}
    Overlay.modeless: PopupScrim {}
}
