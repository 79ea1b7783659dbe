import QtQuick
import OrvelVPN

// The login route: e-mail and password, the result line, and the way to the
// registration and password-reset sheets.
Item {
    id: page
    objectName: "AuthLoginExactV2Page"
    property string routePath: "/login"
    readonly property bool settled: controller.prefilled
    readonly property alias controller: controller
    readonly property alias registerDialog: registerDialog
    readonly property alias forgotDialog: forgotDialog

    LoginController { id: controller; navigator: NavigatorUtil }

    AuthExactShellV2 {
        anchors.fill: parent
        scrollable: true
        intrinsicHeight: true

        Column {
            width: parent.width
            spacing: 0

            Item { width: 1; height: 28 }
            OrvelLogo {
                anchors.horizontalCenter: parent.horizontalCenter
                kind: "tile"
                size: 77
                radius: 12
            }
            Item { width: 1; height: 28 }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Welcome!")
                color: Theme.textPrimary
                font: V6Type.ui(800, 30)
            }
            Item { width: 1; height: 8 }
            V6Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                textStyle: "sub"
                font: V6Type.ui(500, 15)
                wrapMode: Text.WordWrap
                text: qsTr("Đăng nhập để khám phá thế giới của bạn.")
            }
            Item { width: 1; height: 32 }

            AuthField {
                id: emailField
                objectName: "emailField"
                width: parent.width
                hint: qsTr("Email")
                keyboard: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                action: Qt.EnterKeyNext
                text: controller.email
                error: controller.emailError
                onEdited: (t) => controller.email = t
                onSubmitted: passwordField.input.forceActiveFocus()
            }
            Item { width: 1; height: 16 }
            AuthField {
                id: passwordField
                objectName: "passwordField"
                width: parent.width
                hint: qsTr("Mật khẩu")
                hidden: controller.passwordHidden
                action: Qt.EnterKeyDone
                text: controller.password
                error: controller.passwordError
                onEdited: (t) => controller.password = t
                onSubmitted: controller.login()
                EyeToggle {
                    objectName: "passwordEye"
                    hidden: controller.passwordHidden
                    onToggled: controller.passwordHidden = !controller.passwordHidden
                }
            }
            Item { width: 1; height: 14 }

            Item {
                width: parent.width
                height: Math.max(resultLine.implicitHeight, forgotLink.implicitHeight)
                Text {
                    textFormat: Text.PlainText
                    id: resultLine
                    objectName: "resultLine"
                    anchors.left: parent.left
                    anchors.leftMargin: 4
                    anchors.right: forgotLink.left
                    anchors.rightMargin: 12
                    visible: controller.result !== ""
                    text: controller.result
                    color: controller.resultSuccess ? Theme.success : Theme.error
                    font: V6Type.ui(800, 13)
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                AuthLink {
                    id: forgotLink
                    objectName: "forgotLink"
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    link: qsTr("Quên mật khẩu?")
                    onActivated: forgotDialog.open()
                }
            }
            Item { width: 1; height: 28 }

            PrimaryPillButton {
                objectName: "loginButton"
                width: parent.width
                label: qsTr("ĐĂNG NHẬP")
                loading: controller.loading
                onClicked: controller.login()
            }
            Item { width: 1; height: 28 }

            AuthLink {
                objectName: "registerLink"
                anchors.horizontalCenter: parent.horizontalCenter
                lead: qsTr("Chưa có tài khoản? ")
                link: qsTr("Đăng ký")
                onActivated: registerDialog.open()
            }
            Item { width: 1; height: 12 }
        }
    }

    AuthSheetDialog {
        id: registerDialog
        page: Qt.resolvedUrl("AuthRegisterExactV2Page.qml")
    }
    AuthSheetDialog {
        id: forgotDialog
        page: Qt.resolvedUrl("AuthForgotExactV2Page.qml")
    }
}
