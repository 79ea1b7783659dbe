import QtQuick
import QtQuick.Controls.Basic
import OrvelVPN

// A full-width button filled with the accent colour.
Button {
    id: button
    implicitHeight: 54
    font: V6Type.font("action")
    contentItem: Text {
        textFormat: Text.PlainText
        text: button.text
        font: button.font
        color: Theme.onAccent
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 16
        color: Theme.accent
        opacity: button.enabled ? (button.down ? 0.85 : 1) : 0.5
    }
    // Space works a button already; Enter and Return do too here.
    Keys.onReturnPressed: (event) => { event.accepted = true; button.clicked() }
    Keys.onEnterPressed: (event) => { event.accepted = true; button.clicked() }
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -3
        radius: 19
        color: "transparent"
        border.width: 2
        border.color: Theme.accent
        visible: button.visualFocus
    }
}
