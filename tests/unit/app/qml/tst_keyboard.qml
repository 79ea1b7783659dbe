import QtQuick
import QtTest
import OrvelVPN
import OrvelTest

// The login and home screens with the keyboard only: Tab reaches every
// control in the order it is laid out, Enter, Return and Space work them,
// and the controls without a text carry a name in the window's language.
TestCase {
    id: test
    name: "KeyboardOnly"
    when: windowShown

    property var win: null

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
        TestHooks.stopConnection()
        TestHooks.stopDemoPanel()
        TestHooks.showDefaultLocale()
    }

    function openAt(route, screen) {
        const component = Qt.createComponent("qrc:/OrvelVPN/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null, { initialRoute: route })
        verify(win)
        tryVerify(() => win.settled && win.stack.currentItem.objectName === screen && !win.stack.busy, 10000)
        win.requestActivate()
        tryVerify(() => win.active)
        return win.stack.currentItem
    }

    function focused() {
        return win.activeFocusItem
    }

    // Presses Tab until `item` has the focus; fails after `limit` presses.
    function tabTo(item, limit) {
        for (let i = 0; i < (limit || 12); ++i) {
            if (focused() === item)
                return
            keyClick(Qt.Key_Tab)
        }
        compare(focused(), item, "Tab never reached " + item)
    }

    // The focus chain from the current item: every item Tab gives until it
    // comes back round.
    function tabCycle() {
        keyClick(Qt.Key_Tab)
        const first = focused()
        const seen = [first]
        for (let i = 0; i < 20; ++i) {
            keyClick(Qt.Key_Tab)
            if (focused() === first)
                return seen
            seen.push(focused())
        }
        fail("Tab did not come back round: " + seen)
    }

    function typeText(text) {
        for (let i = 0; i < text.length; ++i)
            keyClick(text[i])
    }

    function test_login_then_home_with_keys_only() {
        verify(TestHooks.startDemoPanel(true))
        verify(TestHooks.useProxyConnection())
        const login = openAt("/login", "AuthLoginExactV2Page")
        const email = findChild(login, "emailField").input
        const password = findChild(login, "passwordField").input
        const eye = findChild(login, "eyeKey")
        const forgot = findChild(findChild(login, "forgotLink"), "linkKey")
        const loginKey = findChild(findChild(login, "loginButton"), "buttonKey")
        const register = findChild(findChild(login, "registerLink"), "linkKey")

        const order = tabCycle()
        const start = order.indexOf(email)
        verify(start >= 0, "the e-mail field is not in the Tab order")
        const fromEmail = order.slice(start).concat(order.slice(0, start))
        compare(fromEmail.length, 6, "Tab stops: " + fromEmail)
        compare(fromEmail[1], password)
        compare(fromEmail[2], eye)
        compare(fromEmail[3], forgot)
        compare(fromEmail[4], loginKey)
        compare(fromEmail[5], register)

        // Names for what shows no text; they follow the language.
        compare(eye.Accessible.name, "Hiện mật khẩu")
        AppModel.setLocateCode("en")
        tryCompare(eye.Accessible, "name", "Show password")
        compare(email.Accessible.name, "Email")
        compare(password.Accessible.name, "Password")
        TestHooks.showDefaultLocale()

        // Space works the eye; Return on a link opens its sheet, Escape
        // closes it again.
        tabTo(eye)
        const controller = login.controller
        const hiddenBefore = controller.passwordHidden
        keyClick(Qt.Key_Space)
        compare(controller.passwordHidden, !hiddenBefore)
        keyClick(Qt.Key_Space)
        compare(controller.passwordHidden, hiddenBefore)
        tabTo(forgot)
        verify(forgot.activeFocus && findChild(forgot, "focusRing").visible, "no focus outline")
        keyClick(Qt.Key_Return)
        tryVerify(() => login.forgotDialog.opened, 3000)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !login.forgotDialog.visible, 3000)

        // Type the account, then Enter on the button signs in.
        win.requestActivate()
        // A password saved by an earlier sign-in may be filled in already:
        // select all and type over it, as a keyboard user would.
        tabTo(email, 20)
        keySequence(StandardKey.SelectAll)
        typeText("demo@orvelvpn.local")
        tabTo(password)
        keySequence(StandardKey.SelectAll)
        typeText("demo12345")
        tabTo(loginKey)
        keyClick(Qt.Key_Enter)
        tryVerify(() => win.stack.currentItem.objectName === "HomeExPage" && !win.stack.busy, 20000)

        const home = win.stack.currentItem
        tryVerify(() => home.settled, 20000, "the home screen's start-up did not end")
        const settings = findChild(home, "settingsKey")
        const toggleKey = findChild(findChild(home, "connectToggle"), "toggleKey")
        const change = findChild(findChild(home, "locationCard"), "changeKey")
        const hwid = findChild(home, "hwidKey")
        const homeOrder = tabCycle()
        const at = homeOrder.indexOf(settings)
        verify(at >= 0, "the settings button is not in the Tab order")
        const fromSettings = homeOrder.slice(at).concat(homeOrder.slice(0, at))
        compare(fromSettings.length, 4, "Tab stops: " + fromSettings)
        compare(fromSettings[1], toggleKey)
        compare(fromSettings[2], change)
        compare(fromSettings[3], hwid)

        // Space connects and disconnects; the toggle's name says what it
        // will do.
        tabTo(toggleKey)
        compare(toggleKey.Accessible.name, "Kết nối")
        keyClick(Qt.Key_Space)
        tryCompare(home.controller, "stateText", "CONNECTED", 15000)
        compare(toggleKey.Accessible.name, "Ngắt kết nối")
        verify(toggleKey.Accessible.checked)
        keyClick(Qt.Key_Space)
        tryCompare(home.controller, "stateText", "DISCONNECTED", 10000)

        // Return on "Đổi" opens the list (once the pause after a disconnect
        // is over); Return on its back button returns.
        tryVerify(() => !home.controller.busy, 5000)
        tabTo(change)
        keyClick(Qt.Key_Return)
        tryVerify(() => win.stack.currentItem.objectName === "ServerListPage" && !win.stack.busy, 5000)
        const list = win.stack.currentItem
        const back = findChild(list, "backKey")
        tabTo(back)
        keyClick(Qt.Key_Return)
        tryVerify(() => win.stack.currentItem === home && !win.stack.busy, 5000)
    }
}
