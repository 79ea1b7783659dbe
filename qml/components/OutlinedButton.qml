import QtQuick
import QtQuick.Controls.Basic
import OrvelVPN

// A full-width button with a border and no fill.
Button {
    id: button
    implicitHeight: 54
    font: V6Type.font("action")
    contentItem: Text {
        textFormat: Text.PlainText
        text: button.text
        font: button.font
        color: Theme.textPrimary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 16
        color: button.down ? Theme.segmentTrack : "transparent"
        border.width: 1.2
        border.color: Theme.border
    }
}
