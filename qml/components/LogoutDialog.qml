import QtQuick
import OrvelVPN

// "Cảnh báo": asks before signing out. "Đồng ý" signs out through the
// settings controller, which closes the dialog when it is done.
ModalCard {
    id: dialog
    objectName: "logoutDialog"
    property SettingsController controller

    Column {
        width: parent.width
        spacing: 14
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 56
            height: 56
            radius: 28
            color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.12)
            OrvelIcon { anchors.centerIn: parent; name: "triangle-alert"; size: 28; color: Theme.error }
        }
        V6Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textStyle: "cardTitle"
            text: qsTr("Cảnh báo")
        }
        V6Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: qsTr("Bạn có chắc chắn muốn đăng xuất?")
        }
        Row {
            width: parent.width
            spacing: 12
            OutlinedButton {
                objectName: "logoutCancel"
                width: (parent.width - 12) / 2
                text: qsTr("Hủy")
                onClicked: dialog.close()
            }
            AccentButton {
                objectName: "logoutConfirm"
                width: (parent.width - 12) / 2
                text: qsTr("Đồng ý")
                onClicked: dialog.controller.logout()
            }
        }
    }
    Connections {
        target: dialog.controller
        function onLoggedOut() { dialog.close() }
    }
}
