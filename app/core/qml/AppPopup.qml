import QtQuick
import QtQuick.Controls
import Nolu

// The app's popup (sheets, pickers, panels): modal or dimming, it dims the
// page with the app's scrim, as the app's dialogs do.
Popup {
    Overlay.modal: PopupScrim {}
    Overlay.modeless: PopupScrim {}
}
