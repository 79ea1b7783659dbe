import QtQuick
import QtTest
import OrvelVPN
import OrvelTest

// The login screen and its two sheets in the real window, and one sign-in
// through the window against the demo panel.
TestCase {
    id: test
    name: "AccountScreens"
    when: windowShown

    property var win: null

    function openLogin() {
        const component = Qt.createComponent("qrc:/OrvelVPN/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null, { initialRoute: "/login" })
        verify(win)
        tryVerify(() => win.settled && win.stack.currentItem.objectName === "AuthLoginExactV2Page", 5000)
        // Keys go to the focused window.
        win.requestActivate()
        tryVerify(() => win.active)
        return win.stack.currentItem
    }

    function typeInto(field, text) {
        field.input.forceActiveFocus()
        field.input.selectAll()
        keyClick(Qt.Key_Delete)
        for (let i = 0; i < text.length; ++i)
            keyClick(text[i])
    }

    function tapLink(line) {
        mouseClick(findChild(line, "link"))
    }

    function errorOf(field) {
        const label = findChild(field, "fieldError")
        return label.visible ? label.text : ""
    }

    function init() {
        TestHooks.resetStore()
        TestHooks.showDefaultLocale()
    }

    function cleanup() {
        if (win) {
            win.destroy()
            win = null
            wait(0)
        }
        TestHooks.stopDemoPanel()
    }

    function test_login_validation_under_the_fields() {
        const page = openLogin()
        const email = findChild(page, "emailField")
        const password = findChild(page, "passwordField")
        compare(email.text, "")
        mouseClick(findChild(page, "loginButton"))
        compare(errorOf(email), "Vui lòng nhập email")
        compare(errorOf(password), "")

        typeInto(email, "a@b.c")
        compare(page.controller.email, "a@b.c")
        compare(errorOf(email), "", "typing clears the error")
        typeInto(password, "1234567")
        verify(password.input.echoMode === TextInput.Password)
        keyClick(Qt.Key_Return)  // "done" signs in
        compare(errorOf(password), "Mật khẩu phải có ít nhất 8 ký tự")

        mouseClick(findChild(page, "passwordEye"))
        verify(password.input.echoMode === TextInput.Normal)
    }

    function test_login_prefills_the_stored_email() {
        verify(TestHooks.setEmail("saved@orvelvpn.local"))
        const page = openLogin()
        compare(findChild(page, "emailField").text, "saved@orvelvpn.local")
    }

    function test_register_sheet_opens_and_closes() {
        const page = openLogin()
        tapLink(findChild(page, "registerLink"))
        const dialog = page.registerDialog
        tryVerify(() => dialog.opened && dialog.sheet !== null)
        const sheet = dialog.sheet
        compare(sheet.objectName, "AuthRegisterExactV2Page")
        mouseClick(findChild(sheet, "registerButton"))
        compare(errorOf(findChild(sheet, "emailField")), "Vui lòng nhập email")
        compare(errorOf(findChild(sheet, "confirmField")), "Vui lòng xác nhận mật khẩu")
        compare(ToastCenter.text, "Bạn cần đồng ý điều khoản dịch vụ")

        mouseClick(findChild(sheet, "terms"))
        verify(sheet.controller.termsAccepted)
        tapLink(findChild(sheet, "loginLink"))
        tryVerify(() => !dialog.visible && dialog.sheet === null)
    }

    function test_reset_sheet_code_button() {
        const page = openLogin()
        tapLink(findChild(page, "forgotLink"))
        const dialog = page.forgotDialog
        tryVerify(() => dialog.opened && dialog.sheet !== null)
        const sheet = dialog.sheet
        const send = findChild(sheet, "sendCodeButton")
        compare(send.label, "Gửi")
        verify(send.enabled)
        mouseClick(send)
        compare(errorOf(findChild(sheet, "emailField")), "Vui lòng nhập email")
        tapLink(findChild(sheet, "backLink"))
        tryVerify(() => !dialog.visible && dialog.sheet === null)
    }

    function test_sign_in_through_the_window_reaches_the_home_screen() {
        verify(TestHooks.startDemoPanel())
        const page = openLogin()
        typeInto(findChild(page, "emailField"), "demo@orvelvpn.local")
        typeInto(findChild(page, "passwordField"), "demo12345")
        mouseClick(findChild(page, "loginButton"))
        tryCompare(page.controller, "result", "Đăng Nhập Thành Công", 30000)
        tryVerify(() => NavigatorUtil.currentPath === "/dashboard", 20000, "still on " + NavigatorUtil.currentPath)
        tryVerify(() => win.stack.currentItem.objectName === "HomeExPage" && !win.stack.busy, 5000)
        verify(TestHooks.storedLogin())
    }
}
