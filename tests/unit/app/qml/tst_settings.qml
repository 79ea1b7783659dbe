import QtQuick
import QtTest
import OrvelVPN
import OrvelTest

// The settings road in the real window against the demo panel: sign in, open
// settings, switch theme, language and connection type, choose a DNS
// preset, switch subscription, look at the plans, support and About, then
// sign out.
TestCase {
    id: test
    name: "SettingsScreen"
    when: windowShown

    property var win: null

    function typeInto(field, text) {
        field.input.forceActiveFocus()
        field.input.selectAll()
        keyClick(Qt.Key_Delete)
        for (let i = 0; i < text.length; ++i)
            keyClick(text[i])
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
        AppModel.setThemeMode(AppModel.Light)
        TestHooks.showDefaultLocale()
        TestHooks.stopDemoPanel()
    }

    function screen() { return win.stack.currentItem }
    function waitFor(name) {
        tryVerify(() => screen() && screen().objectName === name && !win.stack.busy, 20000,
                  "expected " + name + ", showing " + (screen() ? screen().objectName : ""))
        return screen()
    }
    function tap(item) {
        verify(item, "nothing to tap")
        mouseClick(item)
    }

    function signIn() {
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
        tap(findChild(login, "loginButton"))
        const home = waitFor("HomeExPage")
        tryVerify(() => home.settled, 20000, "the home screen's start-up did not end")
        return home
    }

    function test_settings_road() {
        const home = signIn()
        tap(findChild(home, "settingsButton"))
        const page = waitFor("SettingExPage")
        const flick = page.flickable
        function show(item) {
            const p = item.mapToItem(flick.contentItem, 0, 0)
            flick.contentY = Math.max(0, Math.min(p.y - flick.height / 2, flick.contentHeight - flick.height))
            wait(50)
            return item
        }

        // The account card from the signed-in account.
        compare(findChild(page, "accountEmail").text, "demo@orvelvpn.local")
        compare(findChild(page, "avatar").initials, "DE")
        verify(findChild(page, "premiumBadge").visible)
        compare(findChild(page, "capacityCell").value, "200.00 GB")
        compare(findChild(page, "buyRow").title, "Gia hạn gói")

        // Theme: dark, then light, stored each time.
        tap(findChild(findChild(page, "themeSegment"), "segment1"))
        tryVerify(() => Theme.dark)
        compare(TestHooks.storedTheme(), "dark")
        tap(findChild(findChild(page, "themeSegment"), "segment0"))
        tryVerify(() => !Theme.dark)
        compare(TestHooks.storedTheme(), "light")

        // Language: the whole screen in English at once, then back.
        tap(findChild(findChild(page, "languageSegment"), "segment1"))
        tryCompare(findChild(page, "buyRow"), "title", "Renew plan")
        compare(TestHooks.storedLocale(), "en")
        compare(findChild(page, "languageSegment").currentIndex, 1)
        tap(findChild(findChild(page, "languageSegment"), "segment0"))
        tryCompare(findChild(page, "buyRow"), "title", "Gia hạn gói")

        // Connection type.
        const connection = show(findChild(page, "connectionSegment"))
        tap(findChild(connection, "segment1"))
        tryVerify(() => TestHooks.storedConnectionType() === "vpn")
        compare(connection.currentIndex, 1)
        tap(findChild(connection, "segment0"))
        compare(TestHooks.storedConnectionType(), "systemProxy")
        compare(connection.currentIndex, 0)

        // Kill switch: off by default and stored as it moves; the optimised
        // routing row says where direct domains go while it is on.
        const killRow = show(findChild(page, "killSwitchRow"))
        const killSwitch = findChild(killRow, "killSwitch")
        const optimizeRow = findChild(page, "optimizeRow")
        verify(!killSwitch.checked)
        verify(!TestHooks.storedKillSwitch())
        compare(killRow.subtitle, "Chỉ ở chế độ ZiroDer: chặn mọi lưu lượng ngoài đường hầm, kể cả khi kết nối bị mất")
        compare(optimizeRow.subtitle, "Domain Nga trong danh sách đi trực tiếp")
        tap(killSwitch)
        tryVerify(() => TestHooks.storedKillSwitch())
        verify(killSwitch.checked)
        compare(optimizeRow.subtitle, "Domain Nga trong danh sách đi trực tiếp. Khi bật Kill Switch, chúng đi qua đường hầm")
        tap(killSwitch)
        tryVerify(() => !TestHooks.storedKillSwitch())
        verify(!killSwitch.checked)

        // DNS: the second preset closes the dialog and names it.
        const dnsRow = show(findChild(page, "dnsRow"))
        tap(dnsRow)
        const dns = page.dnsDialog
        tryVerify(() => dns.opened)
        const preset = findChild(dns.contentItem, "dnsPreset1")
        let opens = 0
        dns.aboutToShow.connect(() => opens++)
        tap(preset)
        tryVerify(() => !dns.visible)
        wait(100)
        compare(opens, 0, "the tap stays in the dialog: the row underneath does not open it again")
        compare(ToastCenter.text, "Đã chọn: Cloudflare DNS")
        tryVerify(() => dnsRow.subtitle.startsWith("Cloudflare DNS · "))

        // Switching subscription.
        flick.contentY = 0
        wait(50)
        tap(findChild(page, "switchRow"))
        const sw = page.switchDialog
        tryVerify(() => sw.opened)
        tryVerify(() => sw.loader.item && !sw.loader.item.controller.loading, 10000)
        const items = sw.loader.item.controller.items
        let other = -1
        for (let i = 0; i < items.length; ++i)
            if (!items[i].current && other < 0)
                other = i
        verify(other >= 0, "another subscription to switch to")
        // The cards may appear a frame or more after the items arrive.
        function cardButton() {
            const card = findChild(sw.contentItem, "subscription" + other)
            return card ? findChild(card, "switchButton") : null
        }
        tryVerify(() => cardButton() !== null, 10000, "the card to switch to")
        tap(cardButton())
        tryVerify(() => !sw.visible, 10000)
        compare(ToastCenter.text, "Đổi gói thành công!")
        verify(TestHooks.storedActiveSubId() !== "")

        // The plans dialog: the offered plan, then "Thoát".
        tap(findChild(page, "buyRow"))
        tryVerify(() => win.payDialog.opened)
        tryVerify(() => findChild(win.payDialog.contentItem, "plan0") !== null, 10000)
        compare(findChild(findChild(win.payDialog.contentItem, "plan0"), "price").text, "99,000đ")
        verify(findChild(win.payDialog.contentItem, "buyButton").enabled)
        tap(findChild(win.payDialog.contentItem, "exitButton"))
        tryVerify(() => !win.payDialog.visible)
        verify(!DialogHub.payDialogOpen)

        // Support: the sheet, the hotline picker and the dialled number. The
        // last toast stands over the sheet's lower rows until it goes.
        ToastCenter.dismiss()
        tap(show(findChild(page, "supportRow")))
        tryVerify(() => win.supportSheet.opened)
        tap(findChild(win.supportSheet.contentItem, "channel_hotline"))
        tryVerify(() => !win.supportSheet.visible)
        tryVerify(() => win.hotlinePicker.opened)
        tap(findChild(win.hotlinePicker.contentItem, "hotline0"))
        tryVerify(() => !win.hotlinePicker.visible)
        compare(TestHooks.lastOpenedLink(), "tel:+78000000000")

        // About, and back.
        tap(show(findChild(page, "aboutRow")))
        const about = waitFor("AboutPage")
        compare(findChild(about, "versionLine").text, "Phiên bản " + SupportModel.versionName)
        NavigatorUtil.back()
        waitFor("SettingExPage")

        // Sign out: only the login flag changes.
        tap(show(findChild(page, "logoutButton")))
        const logout = page.logoutDialog
        tryVerify(() => logout.opened)
        tap(findChild(logout.contentItem, "logoutConfirm"))
        waitFor("AuthLoginExactV2Page")
        verify(!TestHooks.storedLogin())
        compare(ToastCenter.text, S.logoutSuccess)
        compare(win.stack.depth, 1, "the login screen replaced every route")
    }

    function test_an_expired_session_during_a_sync_leads_to_one_login() {
        const home = signIn()
        const controller = home.controller
        TestHooks.watch(controller)
        tap(findChild(home, "settingsButton"))
        waitFor("SettingExPage")
        // The service no longer knows the token: the next sync gets a 403
        // while the settings screen is on top.
        verify(TestHooks.setToken("expired-token"))
        verify(TestHooks.syncNow(controller))
        const login = waitFor("AuthLoginExactV2Page")
        compare(win.stack.depth, 1, "the login screen is the only route")
        compare(ToastCenter.text, "Đã Hết Đăng Nhập, Vui Lòng Đăng Nhập Lại !!")
        verify(!TestHooks.storedLogin())
        // The old home screen is gone, and its sync timer with it.
        tryVerify(() => win.stack.depth === 1 && !win.stack.busy)
        verify(win.stack.find(item => item.objectName === "HomeExPage") === null)
        tryVerify(() => !TestHooks.watchedAlive(), 5000, "the old home screen's controller is destroyed")
        // What the user types now stays, whatever an old sync reports.
        const email = findChild(login, "emailField")
        typeInto(email, "me@example.com")
        wait(1500)
        compare(screen(), login)
        compare(email.input.text, "me@example.com")
        compare(win.stack.depth, 1)
    }

    function test_web_view_without_its_browser_opens_the_page_outside() {
        verify(TestHooks.setLogin(false))
        const component = Qt.createComponent("qrc:/OrvelVPN/Main.qml")
        win = component.createObject(null, { initialRoute: "/login" })
        waitFor("AuthLoginExactV2Page")
        NavigatorUtil.goWebView("Auth - OrvelVPN", "https://x.example/#/login?verify=1")
        const page = waitFor("WebViewCustom")
        compare(findChild(page, "titleText").text, "OrvelVPN")
        compare(findChild(page, "subtitleText").text, "Auth - OrvelVPN")
        if (WebViewSupport.available)
            skip("Qt WebEngine can start here; the fallback is not shown")
        verify(findChild(page, "fallback").visible)
        compare(findChild(page, "fallbackText").text, "Trang đã được mở trong trình duyệt của máy.")
        compare(TestHooks.lastOpenedLink(), "https://x.example/#/login?verify=1")
        NavigatorUtil.back()
        waitFor("AuthLoginExactV2Page")
    }

    function test_update_dialog_says_where_packages_install() {
        verify(TestHooks.setLogin(false))
        const component = Qt.createComponent("qrc:/OrvelVPN/Main.qml")
        win = component.createObject(null, { initialRoute: "/login" })
        waitFor("AuthLoginExactV2Page")
        DialogHub.showUpdateDialog("https://x.example/get", 12, "1.2.0")
        const dialog = win.updateDialog
        tryVerify(() => dialog.opened)
        compare(findChild(dialog.contentItem, "versionLine").text, "Phiên bản mới: 1.2.0 (12)")
        verify(!findChild(dialog.contentItem, "retryButton").visible)
        mouseClick(win.contentItem, 3, 3)
        verify(dialog.visible, "a tap outside does not dismiss it")
        tap(findChild(dialog.contentItem, "apkButton"))
        compare(findChild(dialog.contentItem, "updateMessage").text, "Chỉ hỗ trợ tải & cài APK trên Android.")
        verify(findChild(dialog.contentItem, "retryButton").visible)
        dialog.message = ""
        dialog.startDownload()
        tap(findChild(dialog.contentItem, "retryButton"))
        compare(dialog.message, "Chỉ hỗ trợ tải & cài APK trên Android.")
        tap(findChild(dialog.contentItem, "openLinkButton"))
        compare(TestHooks.lastOpenedLink(), "https://x.example/get")
        tap(findChild(dialog.contentItem, "closeButton"))
        tryVerify(() => !dialog.visible)
    }

    // The settings screen alone, at the window's default size.
    function openSettingsAlone() {
        const component = Qt.createComponent("qrc:/OrvelVPN/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null, { initialRoute: "SettingExPage" })
        verify(win)
        compare(win.width, 420)
        return waitFor("SettingExPage")
    }

    function test_language_segment_applies_vi_from_chinese() {
        AppModel.setLocateCode("zh")
        const home = signIn()
        tap(findChild(home, "settingsButton"))
        const page = waitFor("SettingExPage")
        const segment = findChild(page, "languageSegment")
        compare(segment.currentIndex, 0, "VI shows selected while Chinese is in use")
        verify(findChild(page, "buyRow").title !== "Gia hạn gói", "the screen is in Chinese")

        tap(findChild(segment, "segment0"))
        tryVerify(() => TestHooks.storedLocale() === "vi", 3000, "a tap on VI did not apply Vietnamese")
        tryCompare(findChild(page, "buyRow"), "title", "Gia hạn gói")
        compare(segment.currentIndex, 0)
        // The option in use: a tap keeps it.
        tap(findChild(segment, "segment0"))
        compare(TestHooks.storedLocale(), "vi")
        tap(findChild(segment, "segment1"))
        tryVerify(() => TestHooks.storedLocale() === "en")
        tryCompare(findChild(page, "buyRow"), "title", "Renew plan")
    }

    function test_account_texts_data() {
        const now = Math.floor(Date.now() / 1000)
        const lifetime = '{"plan": {"name": "Premium"}, "expired_at": null}'
        const oneDay = '{"plan": {"name": "Premium"}, "expired_at": ' + (now + 3600) + '}'
        const fiveDays = '{"plan": {"name": "Premium"}, "expired_at": ' + (now + 4 * 86400 + 3600) + '}'
        const date = s => Qt.formatDate(new Date(s * 1000), "dd/MM/yyyy")
        return [
            { tag: "vi lifetime", lang: "vi", info: lifetime, days: "Trọn đời", until: "đến Trọn đời" },
            { tag: "vi one day", lang: "vi", info: oneDay, days: "Còn lại 1 ngày", until: "đến " + date(now + 3600) },
            { tag: "vi five days", lang: "vi", info: fiveDays, days: "Còn lại 5 ngày", until: "đến " + date(now + 4 * 86400 + 3600) },
            { tag: "en lifetime", lang: "en", info: lifetime, days: "Lifetime", until: "never expires" },
            { tag: "en one day", lang: "en", info: oneDay, days: "1 day left", until: "until " + date(now + 3600) },
            { tag: "en five days", lang: "en", info: fiveDays, days: "5 days left", until: "until " + date(now + 4 * 86400 + 3600) },
            { tag: "zh lifetime", lang: "zh", info: lifetime, days: "终身", until: "永久有效" },
            { tag: "zh one day", lang: "zh", info: oneDay, days: "剩余 1 天", until: "至 " + date(now + 3600) },
        ]
    }

    function test_account_texts(data) {
        verify(TestHooks.setSubscribeInfo(data.info))
        AppModel.setLocateCode(data.lang)
        const page = openSettingsAlone()
        tryCompare(findChild(page, "daysLabel"), "text", data.days)
        compare(findChild(page, "expiryLine").text, data.until)
    }

    // Rows 4 and 5 explain themselves in a sentence: it wraps instead of
    // being cut, in every language, at the window's default width.
    function test_row_subtitles_wrap_data() {
        return [ { tag: "vi", lang: "vi" }, { tag: "en", lang: "en" }, { tag: "zh", lang: "zh" } ]
    }

    function test_row_subtitles_wrap(data) {
        AppModel.setLocateCode(data.lang)
        const page = openSettingsAlone()
        for (const name of ["optimizeRow", "balanceRow"]) {
            const row = findChild(page, name)
            const subtitle = findChild(row, "subtitleText")
            verify(subtitle.text.length > 0)
            verify(!subtitle.truncated, name + " is cut: " + subtitle.text)
            verify(subtitle.y + subtitle.height <= row.height, name + "'s subtitle runs out of its row")
        }
    }

    // The lifetime subscription of the demo account, and a dated one, in
    // each language.
    function test_switch_sheet_expiry_data() {
        return [
            { tag: "vi", lang: "vi", lifetime: "HSD Trọn đời", dated: "HSD " },
            { tag: "en", lang: "en", lifetime: "Never expires", dated: "Expires " },
            { tag: "zh", lang: "zh", lifetime: "永久有效", dated: "到期 " },
        ]
    }

    function test_switch_sheet_expiry(data) {
        const home = signIn()
        AppModel.setLocateCode(data.lang)
        tap(findChild(home, "settingsButton"))
        const page = waitFor("SettingExPage")
        const sheet = page.switchDialog
        sheet.open()
        tryVerify(() => sheet.opened && sheet.loader.item && !sheet.loader.item.controller.loading, 10000)
        let lines = []
        tryVerify(() => {
            lines = []
            for (let i = 0; i < 3; ++i) {
                const card = findChild(sheet.contentItem, "subscription" + i)
                if (!card)
                    return false
                lines.push(findChild(card, "expiryLine").text)
            }
            return true
        }, 10000)
        compare(lines[1], data.lifetime)
        verify(/^.+\d\d\/\d\d\/\d{4}$/.test(lines[0]) && lines[0].startsWith(data.dated), lines[0])
    }
}
