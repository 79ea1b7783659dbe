import QtQuick
import OrvelVPN

// One cell of a DataStrip: optional icon and value (statValue, shrunk to
// fit), caption (statLabel) under it, all centred.
Item {
    id: cell
    property string value: ""
    property string caption: ""
    property string icon: ""
    property color iconColor: Theme.textSecondary

    implicitHeight: column.implicitHeight

    Column {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6
            width: Math.min(implicitWidth, column.width)
            OrvelIcon {
                visible: cell.icon !== ""
                name: cell.icon || "info"
                size: 16
                color: cell.iconColor
                anchors.verticalCenter: parent.verticalCenter
            }
            V6Text {
                textStyle: "statValue"
                text: cell.value
                width: Math.min(implicitWidth, column.width - (cell.icon !== "" ? 22 : 0))
                height: 28
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 10
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
        V6Text {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, column.width)
            textStyle: "statLabel"
            text: cell.caption
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
