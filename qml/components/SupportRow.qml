import QtQuick
import OrvelVPN

// One support channel: an icon tile in the channel's colour at 14 %, the
// label with its sub-label, and a chevron.
OrvelCard {
    id: row
    property string icon: "message-circle"
    property color tint: Theme.accent
    property string label: ""
    property string subLabel: ""

    implicitHeight: 68
    padding: 14
    shadow: false
    tappable: true
    accessibleName: label
    accessibleDescription: subLabel

    Rectangle {
        id: tile
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: 40
        height: 40
        radius: 12
        color: Qt.rgba(row.tint.r, row.tint.g, row.tint.b, 0.14)
        OrvelIcon { anchors.centerIn: parent; name: row.icon; size: 20; color: row.tint }
    }
    Column {
        anchors.left: tile.right
        anchors.leftMargin: 12
        anchors.right: chevron.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        V6Text { width: parent.width; textStyle: "bodyStrong"; text: row.label; elide: Text.ElideRight }
        V6Text { width: parent.width; textStyle: "sub"; text: row.subLabel; elide: Text.ElideRight }
    }
    OrvelIcon {
        id: chevron
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron-right"
        size: 18
        color: Theme.textSecondary
    }
}
