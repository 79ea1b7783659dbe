import QtQuick
import OrvelVPN

// Onboarding, second step: what the service offers, then on to sign-in.
Item {
    id: page
    objectName: "WelcomeOnboardPage"
    property string routePath: ""

    Column {
        id: content
        x: 24
        width: parent.width - 48
        anchors.verticalCenter: parent.verticalCenter
        spacing: 14

        OrvelLogo {
            anchors.horizontalCenter: parent.horizontalCenter
            kind: "stacked"
            w: 190
        }
        V6Text {
            width: parent.width
            textStyle: "bodyStrong"
            color: Theme.textSecondary
            text: qsTr("Mượt · Ổn định · Siêu tốc")
            horizontalAlignment: Text.AlignHCenter
        }
        Item { width: 1; height: 8 }
        OrvelCard {
            width: parent.width
            implicitHeight: features.implicitHeight + 2 * padding
            padding: 18
            Column {
                id: features
                width: parent.width
                spacing: 14
                Repeater {
                    model: [qsTr("Không lưu nhật ký hoạt động"), qsTr("Máy chủ quốc tế tốc độ cao"), qsTr("Một tài khoản, 5 thiết bị")]
                    delegate: Row {
                        spacing: 12
                        Rectangle {
                            width: 24
                            height: 24
                            radius: 12
                            color: Qt.rgba(Theme.success.r, Theme.success.g, Theme.success.b, 0.14)
                            anchors.verticalCenter: parent.verticalCenter
                            OrvelIcon {
                                anchors.centerIn: parent
                                name: "check"
                                size: 15
                                color: Theme.success
                            }
                        }
                        V6Text {
                            anchors.verticalCenter: parent.verticalCenter
                            textStyle: "body"
                            text: modelData
                        }
                    }
                }
            }
        }
        Item { width: 1; height: 10 }
        AccentButton {
            objectName: "loginButton"
            width: parent.width
            text: qsTr("Đăng nhập")
            onClicked: SessionController.finishOnboarding()
        }
        OutlinedButton {
            objectName: "registerButton"
            width: parent.width
            text: qsTr("Tạo tài khoản mới")
            onClicked: SessionController.finishOnboarding()
        }
        V6Text {
            width: parent.width
            textStyle: "sub"
            font.pixelSize: 12
            text: qsTr("Tiếp tục nghĩa là bạn đồng ý Điều khoản & Quyền riêng tư")
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
    }
}
