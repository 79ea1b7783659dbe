import QtQuick
import OrvelVPN

// The toast on screen, fed by ToastCenter: icon and bold text on the card
// colour, radius 22, with a shadow. It slides up from the bottom; a tap
// closes it early.
Item {
    id: view
    objectName: "toast"
    readonly property bool shown: ToastCenter.visible
    readonly property alias label: message

    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    anchors.margins: 16
    anchors.bottomMargin: 28
    height: box.height
    visible: opacity > 0
    opacity: shown ? 1 : 0
    transform: Translate { y: view.shown ? 0 : 16; Behavior on y { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } } }
    Behavior on opacity { NumberAnimation { duration: 180 } }

    readonly property color iconColor: ToastCenter.type === "err" ? Theme.toastErrIcon
                                     : ToastCenter.type === "success" ? Theme.toastSuccessIcon
                                     : Theme.toastInfoIcon
    readonly property string iconName: ToastCenter.type === "err" ? "x" : ToastCenter.type === "success" ? "check" : "info"

    Item {
        id: box
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(view.width, row.implicitWidth + 36)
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
                width: Math.min(implicitWidth, view.width - 36 - 30)
                anchors.verticalCenter: parent.verticalCenter
                text: ToastCenter.text
                color: Theme.toastText
                font: V6Type.ui(800, 14)
                wrapMode: Text.Wrap
                maximumLineCount: ToastCenter.maxLines
                elide: Text.ElideRight
            }
        }
        TapHandler { onTapped: ToastCenter.dismiss() }
    }
}
