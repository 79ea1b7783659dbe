import QtQuick
import QtTest
import OrvelVPN
import OrvelTest

// The login, home and settings screens and every dialog with the keyboard
// only: Tab reaches every control in the order it is laid out (and, on a
// screen taller than the window, scrolls it into view), Enter, Return and
// Space work them, Escape or Back closes the dialog on top or else goes
// back, and the controls without a text carry a name in the window's
// language.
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
    function tabCycle(limit) {
        keyClick(Qt.Key_Tab)
        const first = focused()
        const seen = [first]
        for (let i = 0; i < (limit || 20); ++i) {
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

    function inside(item, ancestor) {
        for (let p = item; p; p = p.parent)
            if (p === ancestor)
                return true
        return false
    }

    // Signed in through the login screen's keys.
    function signInWithKeys() {
        verify(TestHooks.startDemoPanel(false))
        verify(TestHooks.useProxyConnection())
        const login = openAt("/login", "AuthLoginExactV2Page")
        tabTo(findChild(login, "emailField").input, 20)
        keySequence(StandardKey.SelectAll)
        typeText("demo@orvelvpn.local")
        tabTo(findChild(login, "passwordField").input)
        keySequence(StandardKey.SelectAll)
        typeText("demo12345")
        keyClick(Qt.Key_Return)
        tryVerify(() => win.stack.currentItem.objectName === "HomeExPage" && !win.stack.busy, 20000)
        const home = win.stack.currentItem
        tryVerify(() => home.settled, 20000, "the home screen's start-up did not end")
        return home
    }

    // Opens a dialog with Return on `opener`, walks its Tab chain (which
    // stays inside it and holds `stops`), closes it with `closeKey` and
    // finds the focus back on the screen.
    function walkDialog(opener, dialog, stops, closeKey, screen) {
        tabTo(opener, 40)
        keyClick(Qt.Key_Return)
        tryVerify(() => dialog.opened, 5000, dialog.objectName + " did not open")
        const order = tabCycle(30)
        for (const item of order)
            verify(inside(item, dialog.contentItem), dialog.objectName + ": Tab left the dialog for " + item)
        for (const name of stops)
            verify(order.some(item => item.objectName === name || (item.parent && item.parent.objectName === name)),
                   dialog.objectName + ": Tab never reaches " + name + " in " + order)
        keyClick(closeKey)
        tryVerify(() => !dialog.visible, 3000, dialog.objectName + " did not close on key " + closeKey)
        compare(win.stack.currentItem, screen, "closing the dialog stays on the screen")
        keyClick(Qt.Key_Tab)
        verify(inside(focused(), screen), "after the dialog the focus is on the screen: " + focused())
    }

    function test_settings_and_its_dialogs_with_keys_only() {
        const home = signInWithKeys()
        tabTo(findChild(home, "settingsKey"), 20)
        keyClick(Qt.Key_Return)
        tryVerify(() => win.stack.currentItem.objectName === "SettingExPage" && !win.stack.busy, 5000)
        const page = win.stack.currentItem
        const flick = page.flickable
        verify(flick.contentHeight > flick.height, "the settings screen is taller than the window")

        // Every stop is scrolled into view as Tab reaches it, down to the
        // footer and round to the top again.
        const back = findChild(page, "backKey")
        tabTo(back, 60)
        const order = [back]
        for (let i = 0; i < 60; ++i) {
            keyClick(Qt.Key_Tab)
            wait(20)
            const item = focused()
            if (item === back)
                break
            order.push(item)
            const top = item.mapToItem(flick, 0, 0).y
            verify(top >= -0.5 && top + item.height <= flick.height + 0.5,
                   "Tab stop " + order.length + " (" + item + ", " + item.Accessible.name
                   + ") is out of view: top " + top + " in " + flick.height)
        }
        compare(focused(), back, "Tab came back round to the back button")
        verify(flick.contentY < 1, "back at the top")
        for (const name of ["buyRow", "switchRow", "dnsRow", "aboutRow", "resetRow", "logoutButton"]) {
            const row = findChild(page, name)
            verify(order.some(item => item === row || inside(item, row)), "Tab never reaches " + name)
        }
        verify(order.indexOf(findChild(page, "periodField")) > 0, "Tab never reaches the period field")

        // Every dialog: its chain stays inside it, Escape (or Back) closes it.
        const keyOf = name => findChild(findChild(page, name), "rowKey")
        walkDialog(keyOf("switchRow"), page.switchDialog, ["closeKey"], Qt.Key_Escape, page)
        walkDialog(keyOf("buyRow"), win.payDialog, ["buyButton", "contactButton", "exitButton"], Qt.Key_Escape, page)
        verify(!DialogHub.payDialogOpen)
        walkDialog(keyOf("dnsRow"), page.dnsDialog, [], Qt.Key_Back, page)
        walkDialog(keyOf("supportRow"), win.supportSheet, ["closeKey"], Qt.Key_Escape, page)
        walkDialog(findChild(page, "logoutButton"), page.logoutDialog, ["logoutCancel", "logoutConfirm"],
                   Qt.Key_Escape, page)
        verify(TestHooks.storedLogin(), "Escape on the logout dialog signs nobody out")

        // The hotline picker opens from the support sheet; Escape closes the
        // picker alone.
        tabTo(keyOf("supportRow"), 40)
        keyClick(Qt.Key_Return)
        tryVerify(() => win.supportSheet.opened, 3000)
        const hotline = findChild(win.supportSheet.contentItem, "channel_hotline")
        tabTo(findChild(hotline, "cardKey"), 20)
        keyClick(Qt.Key_Return)
        tryVerify(() => win.hotlinePicker.opened && !win.supportSheet.visible, 3000)
        keyClick(Qt.Key_Tab)
        verify(inside(focused(), win.hotlinePicker.contentItem), "Tab left the hotline picker for " + focused())
        keyClick(Qt.Key_Escape)
        tryVerify(() => !win.hotlinePicker.visible, 3000)
        compare(win.stack.currentItem, page)

        // The update dialog ignores a tap outside but not Escape.
        DialogHub.showUpdateDialog("https://x.example/get", 12, "1.2.0")
        tryVerify(() => win.updateDialog.opened, 3000)
        keyClick(Qt.Key_Tab)
        verify(inside(focused(), win.updateDialog.contentItem), "Tab left the update dialog for " + focused())
        keyClick(Qt.Key_Escape)
        tryVerify(() => !win.updateDialog.visible, 3000)

        // About by Return, and back by Escape; Back leaves settings.
        tabTo(keyOf("aboutRow"), 40)
        keyClick(Qt.Key_Return)
        tryVerify(() => win.stack.currentItem.objectName === "AboutPage" && !win.stack.busy, 5000)
        keyClick(Qt.Key_Escape)
        tryVerify(() => win.stack.currentItem === page && !win.stack.busy, 5000, "Escape did not leave About")
        keyClick(Qt.Key_Back)
        tryVerify(() => win.stack.currentItem === home && !win.stack.busy, 5000, "Back did not leave settings")
        // Nothing to go back to from home: Escape leaves it there.
        keyClick(Qt.Key_Escape)
        wait(300)
        compare(win.stack.currentItem, home)
    }
}
