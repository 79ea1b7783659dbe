import QtQuick
import QtTest
import OrvelVPN
import OrvelTest

// Dialogs and sheets in the real window against the demo panel: a toast is
// drawn over whichever of them is open (checked in the window's pixels), the
// failures of switching and of the plans list reach the user that way, and
// the order page opens only once the plans dialog has gone.
TestCase {
    id: test
    name: "Dialogs"
    when: windowShown

    property var win: null

    function init() {
        TestHooks.resetStore()
        TestHooks.showDefaultLocale()
        ToastCenter.dismiss()
    }

    function cleanup() {
        if (win) {
            win.destroy()
            win = null
            wait(0)
        }
        ToastCenter.dismiss()
        TestHooks.showDefaultLocale()
        TestHooks.stopDemoPanel()
    }

    function screen() { return win.stack.currentItem }
    function waitFor(name) {
        tryVerify(() => screen() && screen().objectName === name && !win.stack.busy, 20000,
                  "expected " + name + ", showing " + (screen() ? screen().objectName : ""))
        return screen()
    }
    function typeInto(field, text) {
        field.input.forceActiveFocus()
        field.input.selectAll()
        keyClick(Qt.Key_Delete)
        for (let i = 0; i < text.length; ++i)
            keyClick(text[i])
    }

    // Signed in to the demo account, on the settings screen.
    function openSettings() {
        verify(TestHooks.startDemoPanel(false))
        verify(TestHooks.useProxyConnection())
        const component = Qt.createComponent("qrc:/OrvelVPN/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null, { initialRoute: "/login" })
        verify(win)
        const login = waitFor("AuthLoginExactV2Page")
        win.requestActivate()
        tryVerify(() => win.active)
        typeInto(findChild(login, "emailField"), "demo@orvelvpn.local")
        typeInto(findChild(login, "passwordField"), "demo12345")
        mouseClick(findChild(login, "loginButton"))
        const home = waitFor("HomeExPage")
        tryVerify(() => home.settled, 20000, "the home screen's start-up did not end")
        ToastCenter.dismiss()
        NavigatorUtil.goSettingPage()
        return waitFor("SettingExPage")
    }

    function near(color, expected, tolerance) {
        return Math.abs(color.r - expected.r) * 255 <= tolerance
            && Math.abs(color.g - expected.g) * 255 <= tolerance
            && Math.abs(color.b - expected.b) * 255 <= tolerance
    }

    // The toast as the window shows it: its card's own colour (not dimmed,
    // not covered) and its icon's colour inside the icon.
    function verifyToastOnTop(why) {
        const toast = win.toast
        tryCompare(toast, "opacity", 1, 3000)
        wait(300)  // the slide in
        const image = grabImage(win.contentItem)
        const card = toast.card.mapToItem(null, 0, 0)
        const inside = image.pixel(Math.round(card.x + 5), Math.round(card.y + toast.card.height / 2))
        verify(near(inside, Theme.toastBackground, 3),
               why + ": the toast's card shows " + inside + ", not " + Theme.toastBackground)
        const icon = toast.icon.mapToItem(null, 0, 0)
        let inked = 0
        for (let y = 0; y < toast.icon.height; ++y)
            for (let x = 0; x < toast.icon.width; ++x)
                if (near(image.pixel(Math.round(icon.x + x), Math.round(icon.y + y)), toast.iconColor, 24))
                    ++inked
        verify(inked >= 6, why + ": the toast's icon is not visible (" + inked + " pixels)")
    }

    function test_toast_over_every_dialog_and_sheet_data() {
        return [
            { tag: "switch sheet", open: page => page.switchDialog.open(),
              shown: page => page.switchDialog.opened && !page.switchDialog.loader.item.controller.loading },
            { tag: "plans dialog", open: page => DialogHub.showPayDialog(),
              shown: page => win.payDialog.opened && !win.payDialog.loader.item.controller.loading },
            { tag: "support sheet", open: page => DialogHub.showAdminContactDialog(),
              shown: page => win.supportSheet.opened },
            { tag: "DNS dialog", open: page => page.dnsDialog.open(), shown: page => page.dnsDialog.opened },
            { tag: "logout dialog", open: page => page.logoutDialog.open(), shown: page => page.logoutDialog.opened },
        ]
    }

    function test_toast_over_every_dialog_and_sheet(data) {
        const page = openSettings()
        data.open(page)
        tryVerify(() => data.shown(page), 10000)
        ToastCenter.showToast("Không thể kết nối tới máy chủ", "err", 20000)
        verifyToastOnTop(data.tag)
        // A tap on the toast closes the toast, not what is under it.
        mouseClick(win.toast.card)
        tryVerify(() => !ToastCenter.visible, 3000)
        wait(300)
        verify(data.shown(page), "the " + data.tag + " is still open")
    }

    function test_failed_switch_shows_over_the_sheet() {
        const page = openSettings()
        const sheet = page.switchDialog
        sheet.open()
        tryVerify(() => sheet.opened && sheet.loader.item && !sheet.loader.item.controller.loading, 10000)
        const items = sheet.loader.item.controller.items
        let other = -1
        for (let i = 0; i < items.length && other < 0; ++i)
            if (!items[i].current)
                other = i
        verify(other >= 0, "another subscription to switch to")
        let button = null
        tryVerify(() => {
            const card = findChild(sheet.contentItem, "subscription" + other)
            button = card ? findChild(card, "switchButton") : null
            return button !== null
        }, 10000)
        const before = TestHooks.storedActiveSubId()

        // The service is gone: the request fails to connect.
        TestHooks.cutDemoPanel()
        mouseClick(button)
        tryCompare(ToastCenter, "text", "Đổi gói thất bại", 15000)
        compare(ToastCenter.type, "info")
        verify(sheet.opened, "the sheet stays open after a failure")
        verifyToastOnTop("a failed switch")
        tryVerify(() => !sheet.loader.item.controller.switching, 5000)
        verify(button.enabled, "the switch buttons work again")
        compare(TestHooks.storedActiveSubId(), before)
    }

    function test_failed_plans_list_shows_over_the_dialog() {
        openSettings()
        TestHooks.cutDemoPanel()
        DialogHub.showPayDialog()
        const dialog = win.payDialog
        tryVerify(() => dialog.opened && dialog.loader.item && !dialog.loader.item.controller.loading, 15000)
        tryCompare(ToastCenter, "text", "Lỗi Khi Tải Danh Sách Gói, Vui Lòng Kiểm Tra Lại Đăng Nhập !!", 5000)
        compare(ToastCenter.type, "err")
        verifyToastOnTop("a failed plans list")
        compare(dialog.loader.item.controller.plans.length, 0)
        verify(!findChild(dialog.contentItem, "buyButton").enabled)
        verify(!findChild(dialog.contentItem, "contactButton").enabled)
    }

    function test_order_page_opens_once_the_plans_dialog_has_closed() {
        openSettings()
        DialogHub.showPayDialog()
        const dialog = win.payDialog
        tryVerify(() => dialog.opened && findChild(dialog.contentItem, "plan0") !== null, 10000)
        mouseClick(findChild(dialog.contentItem, "buyButton"))
        const web = waitFor("WebViewCustom")
        compare(findChild(web, "subtitleText").text, "Auth - OrvelVPN")
        verify(web.url.indexOf("order-confirm") > 0, web.url)
        tryVerify(() => !dialog.visible, 3000, "the plans dialog is still over the web view")
        verify(!DialogHub.payDialogOpen)
        // Back from the web view: the settings screen, nothing over it.
        NavigatorUtil.back()
        waitFor("SettingExPage")
        verify(!dialog.visible)
    }

    // Each line of a plan's description starts with its green dot at the
    // left edge: no list bullet before it, no list indent.
    function test_plan_description_lines_start_with_the_green_dot() {
        openSettings()
        DialogHub.showPayDialog()
        const dialog = win.payDialog
        tryVerify(() => dialog.opened && findChild(dialog.contentItem, "plan0") !== null, 10000)
        wait(300)
        const content = findChild(findChild(dialog.contentItem, "plan0"), "planContent")
        verify(content.text.indexOf("🟢") > 0)
        const image = grabImage(win.contentItem)
        const at = content.mapToItem(null, 0, 0)
        const left = Math.round(at.x)
        const top = Math.round(at.y)
        const background = image.pixel(left + Math.round(content.width) - 2, top + 2)
        // The first line's band: the leftmost pixel that is not background.
        let first = -1
        let firstColor = null
        for (let x = left; x < left + 60 && first < 0; ++x)
            for (let y = top; y < top + 22; ++y) {
                const c = image.pixel(x, y)
                if (!near(c, background, 40)) {
                    first = x - left
                    firstColor = c
                    break
                }
            }
        verify(first >= 0, "nothing drawn at the start of the description")
        verify(first <= 4, "the first line starts " + first + " px in")
        // Somewhere in the dot's first few columns: green, not the text colour
        // of a bullet.
        let green = false
        for (let x = left + first; x < left + first + 6; ++x)
            for (let y = top; y < top + 22; ++y) {
                const c = image.pixel(x, y)
                if (c.g > c.r + 0.15 && c.g > c.b + 0.1)
                    green = true
            }
        verify(green, "the line does not start with the green dot: " + firstColor)
    }
}
