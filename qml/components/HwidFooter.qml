import QtQuick
import OrvelVPN

// The home screen's footer: the account id (when given) and the masked
// hardware id with a copy icon, then the no-logs note. Tapping the line
// copies the whole hardware id, once it is known.
Column {
    id: footer
    property string accountId: ""
    readonly property alias hwid: hwidModel

    spacing: 4

    HwidModel { id: hwidModel }

    Item {
        id: line
        objectName: "hwidLine"
        anchors.horizontalCenter: parent.horizontalCenter
        width: row.implicitWidth
        height: row.implicitHeight
        Row {
            id: row
            spacing: 6
            V6Text {
                id: label
                objectName: "hwidText"
                textStyle: "sub"
                // One arg() per text: a "%" in either id is never read as a marker.
                text: (footer.accountId !== "" ? qsTr("ID %1").arg(footer.accountId) + "  ·  " : "")
                      + qsTr("HWID %1").arg(hwidModel.masked)
            }
            OrvelIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "copy"
                size: 13
                color: Theme.textSecondary
            }
        }
        TapHandler {
            enabled: hwidModel.known
            onTapped: hwidModel.copy()
        }
        KeyTarget {
            objectName: "hwidKey"
            enabled: hwidModel.known
            name: qsTr("Sao chép Device ID")
            description: label.text
            radius: 6
            onActivated: hwidModel.copy()
        }
    }
    V6Text {
        anchors.horizontalCenter: parent.horizontalCenter
        textStyle: "sub"
        font.pixelSize: 11
        text: qsTr("OrvelVPN không lưu nhật ký hoạt động")
    }
}
