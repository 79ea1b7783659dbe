import QtQuick
import OrvelVPN

// One entry of the server list: flag, name, the profile's description or the
// protocol badge, the latency (servers only) and, when chosen, an accent
// border and a check mark.
OrvelCard {
    id: tile
    property int position: -1
    property string flag: "VN"
    property string name: ""
    property string info: ""
    property string badge: ""
    property string pingStatus: "unknown"
    property string latencyText: ""
    property bool loadBalancing: false

    signal chosen(int position)

    padding: 14
    tappable: true
    accessibleName: name
    accessibleDescription: loadBalancing ? info : latencyText
    borderColor: selected ? Theme.accent : Theme.border
    implicitHeight: Math.max(72, content.implicitHeight + 2 * padding)
    onTapped: tile.chosen(tile.position)

    Item {
        id: content
        width: parent.width
        implicitHeight: Math.max(40, texts.implicitHeight)
        height: parent.height

        FlagIcon {
            id: flagIcon
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            flag: tile.flag
            size: 40
        }

        Column {
            id: texts
            anchors.left: flagIcon.right
            anchors.leftMargin: 12
            anchors.right: trailing.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            V6Text {
                objectName: "tileName"
                width: parent.width
                textStyle: "bodyStrong"
                text: tile.name
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            V6Text {
                objectName: "tileInfo"
                visible: tile.loadBalancing && tile.info !== ""
                width: parent.width
                textStyle: "sub"
                text: tile.info
                wrapMode: Text.WordWrap
                elide: Text.ElideRight
                maximumLineCount: 2
            }
            V6Badge {
                objectName: "tileBadge"
                visible: tile.badge !== ""
                text: tile.badge
                badgeStyle: "tint"
            }
        }

        Row {
            id: trailing
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            V6Text {
                objectName: "tileLatency"
                visible: !tile.loadBalancing && text !== ""
                anchors.verticalCenter: parent.verticalCenter
                textStyle: "ping"
                text: tile.latencyText
                color: tile.pingStatus === "loading" ? Theme.accent : Theme.textSecondary
            }
            PingIndicator {
                objectName: "tileIndicator"
                visible: !tile.loadBalancing
                anchors.verticalCenter: parent.verticalCenter
                status: tile.pingStatus
            }
            OrvelIcon {
                objectName: "tileCheck"
                visible: tile.selected
                anchors.verticalCenter: parent.verticalCenter
                name: "check"
                size: 20
                color: Theme.accent
            }
        }
    }
}
