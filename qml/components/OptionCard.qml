import QtQuick
import OrvelVPN

// One choice in a list: title, subtitle and a round marker on the right. The
// selected card has an accent border, the accent tint as fill and a filled
// marker with a white dot.
OrvelCard {
    id: option
    property string title: ""
    property string subtitle: ""
    tappable: true
    accessibleName: title
    accessibleDescription: subtitle
    shadow: false
    padding: 16
    implicitHeight: 76
    fill: selected ? Theme.accentTint : Theme.card
    borderColor: selected ? Theme.accent : Theme.border

    Column {
        anchors.left: parent.left
        anchors.right: marker.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        V6Text {
            width: parent.width
            textStyle: "cardTitle"
            text: option.title
            elide: Text.ElideRight
        }
        V6Text {
            width: parent.width
            textStyle: "sub"
            text: option.subtitle
            elide: Text.ElideRight
        }
    }
    Rectangle {
        id: marker
        objectName: "marker"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24
        radius: 12
        color: option.selected ? Theme.accent : "transparent"
        border.width: option.selected ? 0 : 2
        border.color: Theme.border
        Rectangle {
            anchors.centerIn: parent
            visible: option.selected
            width: 9
            height: 9
            radius: 4.5
            color: Theme.onAccent
        }
    }
}
