import QtQuick
import OrvelVPN

// The login route (the account screens are still to come).
Item {
    id: page
    objectName: "AuthLoginExactV2Page"
    property string routePath: "/login"

    Column {
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 16
        OrvelLogo {
            anchors.horizontalCenter: parent.horizontalCenter
            kind: "tile"
            size: 77
            radius: 12
        }
        V6Text {
            width: parent.width
            textStyle: "h2"
            text: "Đăng nhập"
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
