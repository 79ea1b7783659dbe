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
                text: (footer.accountId !== "" ? "ID " + footer.accountId + "  ·  " : "") + "HWID " + hwidModel.masked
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
    }
    V6Text {
        anchors.horizontalCenter: parent.horizontalCenter
        textStyle: "sub"
        font.pixelSize: 11
        text: "OrvelVPN không lưu nhật ký hoạt động"
    }
}
