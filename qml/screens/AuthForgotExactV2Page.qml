import QtQuick
import OrvelVPN

// The password-reset sheet over the login screen: an e-mailed code, then
// the new password. Closing it ends the code countdown.
Item {
    id: page
    objectName: "AuthForgotExactV2Page"
    readonly property alias controller: controller
    signal closeRequested()

    ForgotController {
        id: controller
        onFinished: page.closeRequested()
    }

    AuthExactShellV2 {
        anchors.fill: parent
        scrollable: true
        intrinsicHeight: true

        Column {
            width: parent.width
            spacing: 16

            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: qsTr("Lấy lại mật khẩu")
                color: Theme.textPrimary
                font: V6Type.ui(800, 26)
                wrapMode: Text.WordWrap
            }
            AuthLink {
                objectName: "backLink"
                link: qsTr("Quay lại đăng nhập")
                onActivated: page.closeRequested()
            }
            Item { width: 1; height: 4 }

            AuthField {
                objectName: "emailField"
                width: parent.width
                label: qsTr("Email")
                hint: qsTr("Vui lòng nhập email")
                keyboard: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                action: Qt.EnterKeyNext
                text: controller.email
                error: controller.emailError
                onEdited: (t) => controller.email = t
            }
            AuthField {
                objectName: "codeField"
                width: parent.width
                label: qsTr("Mã xác minh")
                hint: qsTr("Vui lòng nhập mã xác minh")
                keyboard: Qt.ImhDigitsOnly
                action: Qt.EnterKeyNext
                text: controller.code
                error: controller.codeError
                onEdited: (t) => controller.code = t
                SendCodeButton {
                    objectName: "sendCodeButton"
                    label: controller.sendLabel
                    enabled: controller.sendEnabled
                    onClicked: controller.sendCode()
                }
            }
            AuthField {
                objectName: "passwordField"
                width: parent.width
                label: qsTr("Mật khẩu")
                hint: qsTr("Vui lòng nhập mật khẩu")
                hidden: controller.passwordHidden
                action: Qt.EnterKeyNext
                text: controller.password
                error: controller.passwordError
                onEdited: (t) => controller.password = t
                EyeToggle {
                    hidden: controller.passwordHidden
                    onToggled: controller.passwordHidden = !controller.passwordHidden
                }
            }
            AuthField {
                objectName: "confirmField"
                width: parent.width
                label: qsTr("Xác nhận mật khẩu")
                hint: qsTr("Vui lòng xác nhận mật khẩu")
                hidden: controller.confirmHidden
                action: Qt.EnterKeyDone
                text: controller.confirm
                error: controller.confirmError
                onEdited: (t) => controller.confirm = t
                onSubmitted: controller.submit()
                EyeToggle {
                    hidden: controller.confirmHidden
                    onToggled: controller.confirmHidden = !controller.confirmHidden
                }
            }
            Item { width: 1; height: 4 }
            PrimaryPillButton {
                objectName: "confirmButton"
                width: parent.width
                label: qsTr("XÁC NHẬN")
                loading: controller.loading
                onClicked: controller.submit()
            }
        }
    }
}
