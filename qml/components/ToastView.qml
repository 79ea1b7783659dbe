import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import OrvelVPN

// The toast on screen, fed by ToastCenter: icon and bold text on the card
// colour, radius 22, with a shadow. It lives in the window's overlay above
// every dialog and sheet (a message about what a dialog did must not hide
// behind it), takes neither the focus nor a key, and leaves the taps around
// it to whatever is below. It slides up from the bottom; a tap closes it
// early.
T.Popup {
    id: view
    objectName: "toast"
    readonly property bool shown: ToastCenter.visible
    readonly property alias label: message
    readonly property alias card: box
    readonly property alias icon: icon
    // The slide: 16 below its place while it comes in.
    property real lift: 0

    parent: T.Overlay.overlay
    z: 1000
    modal: false
    dim: false
    focus: false
    closePolicy: T.Popup.NoAutoClose
    padding: 0
    // No wider than the card: the popup keeps the presses in its area.
    readonly property real room: parent ? parent.width - 32 : 0
    width: Math.min(room, row.implicitWidth + 36)
    x: parent ? (parent.width - width) / 2 : 0
    height: box.height
    y: parent ? parent.height - height - 28 : 0
    background: null

    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()

    enter: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 180 }
            NumberAnimation { property: "lift"; from: 16; to: 0; duration: 180; easing.type: Easing.OutCubic }
        }
    }
    exit: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 180 }
            NumberAnimation { property: "lift"; from: 0; to: 16; duration: 180 }
        }
    }

    readonly property color iconColor: ToastCenter.type === "err" ? Theme.toastErrIcon
                                     : ToastCenter.type === "success" ? Theme.toastSuccessIcon
                                     : Theme.toastInfoIcon
    readonly property string iconName: ToastCenter.type === "err" ? "x" : ToastCenter.type === "success" ? "check" : "info"

    contentItem: Item {
        implicitHeight: box.height
        Item {
            id: box
            y: view.lift
            width: parent.width
            height: Math.max(52, message.implicitHeight + 28)

            SoftShadow {
                anchors.fill: parent
                radius: 22
                blur: 24
                offsetY: 12
                color: Theme.toastShadow
            }
            Rectangle {
                anchors.fill: parent
                radius: 22
                color: Theme.toastBackground
            }
            Row {
                id: row
                anchors.verticalCenter: parent.verticalCenter
                x: 18
                spacing: 10
                OrvelIcon {
                    id: icon
                    objectName: "toastIcon"
                    anchors.verticalCenter: parent.verticalCenter
                    name: view.iconName
                    size: 20
                    color: view.iconColor
                }
                Text {
                    textFormat: Text.PlainText
                    id: message
                    objectName: "toastText"
                    width: Math.min(implicitWidth, view.room - 36 - 30)
                    anchors.verticalCenter: parent.verticalCenter
                    text: ToastCenter.text
                    color: Theme.toastText
                    font: V6Type.ui(800, 14)
                    wrapMode: Text.Wrap
                    maximumLineCount: ToastCenter.maxLines
                    elide: Text.ElideRight
                }
            }
            // A mouse area rather than a TapHandler: the press must stay with
            // the toast, not reach a dialog's "tap outside".
            MouseArea {
                anchors.fill: parent
                onClicked: ToastCenter.dismiss()
            }
        }
    }
}
