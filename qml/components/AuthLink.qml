import QtQuick
import OrvelVPN

// A line of text followed by a tappable link in the accent colour.
Row {
    id: line
    property string lead: ""
    property string link: ""
    property int size: 14
    signal activated()

    Text {
        textFormat: Text.PlainText
        visible: line.lead !== ""
        text: line.lead
        color: Theme.textSecondary
        font: V6Type.ui(500, line.size)
    }
    Text {
        textFormat: Text.PlainText
        objectName: "link"
        text: line.link
        color: Theme.accent
        font: V6Type.ui(800, line.size)
        MouseArea {
            anchors.fill: parent
            anchors.margins: -6
            cursorShape: Qt.PointingHandCursor
            onClicked: line.activated()
        }
        KeyTarget {
            objectName: "linkKey"
            role: Accessible.Link
            name: line.link
            radius: 4
            onActivated: line.activated()
        }
    }
}
