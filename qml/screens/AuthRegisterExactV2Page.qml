import QtQuick
import OrvelVPN

// The registration sheet over the login screen. The account it creates is
// not signed in; the sheet closes on success.
Item {
    id: page
    objectName: "AuthRegisterExactV2Page"
    readonly property alias controller: controller
    signal closeRequested()

    RegisterController {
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
                text: qsTr("Đăng ký tài khoản")
                color: Theme.textPrimary
                font: V6Type.ui(800, 26)
                wrapMode: Text.WordWrap
            }
            AuthLink {
                objectName: "loginLink"
                lead: qsTr("Đã có tài khoản? ")
                link: qsTr("Đăng nhập ngay")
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
                action: Qt.EnterKeyNext
                text: controller.confirm
                error: controller.confirmError
                onEdited: (t) => controller.confirm = t
                EyeToggle {
                    hidden: controller.confirmHidden
                    onToggled: controller.confirmHidden = !controller.confirmHidden
                }
            }
            AuthField {
                objectName: "inviteField"
                width: parent.width
                label: qsTr("Mã mời")
                hint: qsTr("Vui lòng nhập mã mời (không bắt buộc)")
                action: Qt.EnterKeyDone
                text: controller.inviteCode
                onEdited: (t) => controller.inviteCode = t
            }
            TermsTick {
                objectName: "terms"
                width: parent.width
                checked: controller.termsAccepted
                onToggled: controller.termsAccepted = !controller.termsAccepted
            }
            Item { width: 1; height: 4 }
            PrimaryPillButton {
                objectName: "registerButton"
                width: parent.width
                label: qsTr("ĐĂNG KÝ")
                loading: controller.loading
                onClicked: controller.submit()
            }
        }
    }
}
