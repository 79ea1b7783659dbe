import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import OrvelVPN

// A full-screen dialog over the login screen holding one account sheet, on a
// backdrop of black at 35 %. It fades in while rising from 4 % below its
// place. The sheet exists only while the dialog is open, so a closed sheet's
// late request results find it gone.
Popup {
    id: dialog
    // The sheet's screen file; it asks to be closed with closeRequested().
    property url page
    readonly property Item sheet: loader.item

    parent: T.Overlay.overlay
    modal: true
    focus: true
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    closePolicy: Popup.CloseOnEscape

    T.Overlay.modal: Rectangle { color: Theme.scrimSoft }

    enter: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 260; easing.type: Easing.OutCubic }
            NumberAnimation { property: "y"; from: dialog.height * 0.04; to: 0; duration: 260; easing.type: Easing.OutCubic }
        }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 180; easing.type: Easing.InCubic }
    }

    background: null
    contentItem: Loader {
        id: loader
        active: dialog.visible
        source: dialog.page
    }

    Connections {
        target: loader.item
        ignoreUnknownSignals: true
        function onCloseRequested() { dialog.close() }
    }
}
