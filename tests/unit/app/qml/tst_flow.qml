import QtQuick
import QtTest
import OrvelVPN
import OrvelTest

// The real window: the start gate's decision, onboarding and sign-out.
TestCase {
    id: test
    name: "StartFlow"
    when: windowShown

    property var win: null

    SignalSpy {
        id: answers
        signalName: "adminRestartAnswered"
    }

    function openWindow(route) {
        const component = Qt.createComponent("qrc:/OrvelVPN/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null, { initialRoute: route })
        verify(win)
        tryVerify(() => win.visible && win.hasPage)
        return win
    }

    function topScreen() {
        return win.stack.currentItem ? win.stack.currentItem.objectName : ""
    }

    function waitForScreen(name) {
        tryVerify(() => topScreen() === name && !win.stack.busy, 5000, "expected " + name + ", showing " + topScreen())
        return win.stack.currentItem
    }

    function init() {
        TestHooks.resetStore()
        TestHooks.showDefaultLocale()
    }

    function cleanup() {
        answers.target = null
        answers.clear()
        if (win) {
            win.destroy()
            win = null
            wait(0)
        }
    }

    function test_gate_data() {
        return [
            { tag: "signed in, never onboarded", login: true, onboarded: false, screen: "HomeExPage" },
            { tag: "logged out", login: false, onboarded: true, screen: "AuthLoginExactV2Page" },
            { tag: "first start", login: false, onboarded: false, screen: "LanguageSelectPage" }
        ]
    }

    function test_gate(data) {
        verify(TestHooks.setLogin(data.login))
        verify(TestHooks.setOnboarded(data.onboarded))
        openWindow("/")
        compare(topScreen(), "DefaultAuthPage")
        wait(250)
        compare(topScreen(), "DefaultAuthPage", "the gate waits 500 ms after its first frame")
        waitForScreen(data.screen)
        compare(win.stack.depth, 1, "the gate is replaced, not covered")
    }

    function test_gate_covered_before_its_wait_ends_does_nothing() {
        openWindow("/")
        NavigatorUtil.goSettingPage()
        waitForScreen("SettingExPage")
        wait(800)
        compare(topScreen(), "SettingExPage")
        compare(win.stack.depth, 2)
    }

    function test_onboarding_in_chinese_then_register() {
        openWindow("/")
        const language = waitForScreen("LanguageSelectPage")
        compare(language.selected, "vi")
        mouseClick(findChild(language, "option_zh"))
        compare(language.selected, "zh")
        mouseClick(findChild(language, "continueButton"))

        const welcome = waitForScreen("WelcomeOnboardPage")
        compare(AppModel.localeName, "zh_CN")
        compare(S.close, "关闭")
        compare(findChild(welcome, "registerButton").text, "创建新账号")
        compare(TestHooks.storedLocale(), "zh")
        verify(!TestHooks.storedOnboarded())

        mouseClick(findChild(welcome, "registerButton"))
        waitForScreen("AuthLoginExactV2Page")
        verify(TestHooks.storedOnboarded())
        compare(win.stack.depth, 1, "back never returns into onboarding")
    }

    function test_a_new_language_shows_on_the_open_screen_at_once() {
        openWindow("LanguageSelectPage")
        const button = findChild(waitForScreen("LanguageSelectPage"), "continueButton")
        compare(button.text, "Tiếp tục")
        const cases = [["en", "Continue"], ["zh", "继续"], ["vi", "Tiếp tục"]]
        for (const [code, text] of cases) {
            AppModel.setLocateCode(code)
            tryCompare(button, "text", text, 2000, code)
        }
    }

    function test_language_screen_starts_on_the_chosen_language() {
        AppModel.setLocateCode("en")
        openWindow("LanguageSelectPage")
        compare(waitForScreen("LanguageSelectPage").selected, "en")
    }

    function test_welcome_login_button_finishes_onboarding() {
        openWindow("WelcomeOnboardPage")
        mouseClick(findChild(waitForScreen("WelcomeOnboardPage"), "loginButton"))
        waitForScreen("AuthLoginExactV2Page")
        verify(TestHooks.storedOnboarded())
    }

    function test_dashboard_without_a_plan_prompts_and_opens_settings() {
        verify(TestHooks.setLogin(true))
        openWindow("/dashboard")
        const home = waitForScreen("HomeExPage")
        verify(home.stateModel, "the home route has its StateModel")
        compare(home.stateModel.timeServerChange, 0)
        // No subscription information: the plan prompt and the plans dialog.
        tryCompare(ToastCenter, "text", "Vui Lòng Mua 1 Gói Trước !!", 5000)
        tryVerify(() => win.payDialog.opened, 5000)
        verify(DialogHub.payDialogOpen)
        // A second request while it is open does nothing.
        verify(!DialogHub.showPayDialog())
        win.payDialog.close()
        tryVerify(() => !win.payDialog.visible)
        verify(!DialogHub.payDialogOpen)
        compare(findChild(home, "statusTitle").text, "Đã Ngắt Kết Nối")
        compare(findChild(home, "ipLine").text, "IP thật · đang kiểm tra...")
        compare(findChild(home, "timeCell").value, "00:00:00")
        compare(findChild(home, "downloadCell").value, "--")
        compare(findChild(home, "locationCard").flag, "NO_SERVER")
        verify(!findChild(home, "planStrip").visible)
        // Nothing to connect to: the toggle stays off and says nothing.
        mouseClick(findChild(home, "connectToggle"))
        wait(100)
        compare(home.controller.stateText, "DISCONNECTED")
        verify(!home.controller.isConnecting)
        // The administrator question (TUN mode without rights): a tap
        // outside does not close it; "Hủy" answers no, closing it otherwise
        // too.
        answers.target = home.controller
        home.adminDialog.open()
        tryVerify(() => home.adminDialog.opened)
        compare(findChild(home.adminDialog.contentItem, "adminTitle").text, "Cần quyền Administrator")
        // Windows restarts the client elevated; here only the tunnel is
        // authorised, and the client keeps running.
        compare(home.controller.adminRestarts, Qt.platform.os === "windows")
        if (home.controller.adminRestarts) {
            compare(findChild(home.adminDialog.contentItem, "adminText").text,
                    "Chế độ ZiroDer cần quyền Admin để tạo network interface.\nRestart ứng dụng với quyền Admin?")
            compare(findChild(home.adminDialog.contentItem, "adminRestart").text, "Restart")
        } else {
            compare(findChild(home.adminDialog.contentItem, "adminText").text,
                    "Chế độ ZiroDer cần quyền Admin để tạo network interface.\nCấp quyền cho ZiroDer? Ứng dụng vẫn chạy với quyền người dùng.")
            compare(findChild(home.adminDialog.contentItem, "adminRestart").text, "Cấp quyền")
        }
        mouseClick(win.contentItem, 5, 5)
        verify(home.adminDialog.visible)
        compare(answers.count, 0)
        mouseClick(findChild(home.adminDialog.contentItem, "adminCancel"))
        tryVerify(() => !home.adminDialog.visible)
        compare(answers.count, 1)
        compare(answers.signalArguments[0][0], false)
        home.adminDialog.open()
        tryVerify(() => home.adminDialog.opened)
        mouseClick(findChild(home.adminDialog.contentItem, "adminRestart"))
        tryVerify(() => !home.adminDialog.visible)
        compare(answers.count, 2)
        compare(answers.signalArguments[1][0], true)
        home.adminDialog.open()
        tryVerify(() => home.adminDialog.opened)
        home.adminDialog.close()
        tryCompare(answers, "count", 3)
        compare(answers.signalArguments[2][0], false)

        mouseClick(findChild(home, "settingsButton"))
        waitForScreen("SettingExPage")
    }

    function test_web_view_route_receives_its_texts() {
        openWindow("/login")
        waitForScreen("AuthLoginExactV2Page")
        NavigatorUtil.goWebView("Gói & giá", "https://example.com/?a=1&b=2")
        const page = waitForScreen("WebViewCustom")
        compare(page.titleName, "OrvelVPN")
        compare(page.subtitleName, "Gói & giá")
        compare(page.url, "https://example.com/?a=1&b=2")
        NavigatorUtil.back()
        waitForScreen("AuthLoginExactV2Page")
        compare(NavigatorUtil.currentPath, "/login")
    }
}
