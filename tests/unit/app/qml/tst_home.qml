import QtQuick
import QtTest
import OrvelVPN
import OrvelTest

// The whole road in the real window: sign in to the demo panel, pick its
// vmess server in the list, connect through the real v2ray server, see the
// state, the new IP and the traffic, disconnect; then the same from the tray
// icon's menu, with the window closed to the tray while connected.
TestCase {
    id: test
    name: "HomeScreen"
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
        DesktopShell.trayAvailable = false
        if (win) {
            win.destroy()
            win = null
            wait(0)
        }
        TestHooks.stopConnection()
        TestHooks.stopDemoPanel()
    }

    function test_sign_in_connect_see_traffic_and_disconnect() {
        verify(TestHooks.startDemoPanel(true))
        verify(TestHooks.useProxyConnection())
        const component = Qt.createComponent("qrc:/OrvelVPN/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null, { initialRoute: "/login" })
        verify(win)
        tryVerify(() => win.settled && win.stack.currentItem.objectName === "AuthLoginExactV2Page", 5000)
        win.requestActivate()
        tryVerify(() => win.active)
        const login = win.stack.currentItem
        typeInto(findChild(login, "emailField"), "demo@orvelvpn.local")
        typeInto(findChild(login, "passwordField"), "demo12345")
        mouseClick(findChild(login, "loginButton"))
        tryVerify(() => win.stack.currentItem.objectName === "HomeExPage" && !win.stack.busy, 20000)

        const home = win.stack.currentItem
        tryVerify(() => home.settled, 20000, "the home screen's start-up did not end")
        const title = findChild(home, "statusTitle")
        compare(title.text, "Đã Ngắt Kết Nối")
        compare(findChild(home, "downloadCell").value, "--")
        verify(!findChild(home, "planStrip").visible, "the demo plan is neither expired nor used up")
        verify(findChild(home, "locationCard").title.length > 0)

        // "Đổi": pick the panel's vmess server in the list.
        mouseClick(findChild(findChild(home, "locationCard"), "changeAction"))
        tryVerify(() => win.stack.currentItem.objectName === "ServerListPage" && !win.stack.busy, 5000)
        const list = win.stack.currentItem
        let chosen = null
        let position = -1
        tryVerify(() => {
            for (let i = 0; i < 20 && !chosen; ++i) {
                const tile = findChild(list, "tile_" + i)
                if (tile && findChild(tile, "tileBadge").text === "VMESS") {
                    chosen = tile
                    position = i
                }
            }
            return chosen !== null
        }, 5000, "no VMESS entry in the list")
        const name = chosen.name
        mouseClick(chosen)
        tryVerify(() => win.stack.currentItem === home && !win.stack.busy, 5000)
        compare(home.controller.selectedIndex, position)
        compare(findChild(home, "locationCard").title, name)

        const toggle = findChild(home, "connectToggle")
        mouseClick(toggle)
        tryCompare(home.controller, "stateText", "CONNECTED", 15000)
        compare(title.text, S.connected)
        verify(toggle.on)
        // The public-IP check goes through the tunnel, so traffic appears.
        tryVerify(() => findChild(home, "ipLine").text.startsWith("IP mới · 127.0.0.1"), 15000,
                  findChild(home, "ipLine").text)
        tryVerify(() => home.controller.download > 0 && home.controller.upload > 0, 10000)
        verify(findChild(home, "downloadCell").value !== "--")
        tryVerify(() => findChild(home, "timeCell").value !== "00:00:00", 5000)

        mouseClick(toggle)
        tryCompare(home.controller, "stateText", "DISCONNECTED", 10000)
        compare(title.text, "Vui Lòng Chờ...")
        verify(!toggle.on)
        tryCompare(title, "text", "Đã Ngắt Kết Nối", 5000)
        compare(findChild(home, "downloadCell").value, "--")

        // The tray. Xvfb has no panel to show it: the test stands in for one.
        const tray = win.tray
        compare(DesktopShell.window, win)
        DesktopShell.trayAvailable = true
        compare(tray.menuToggle.text, "Kết nối")
        tryVerify(() => tray.menuToggle.enabled, 5000, "the cooldown does not end")
        tray.menuToggle.triggered()
        tryCompare(home.controller, "stateText", "CONNECTED", 15000)
        compare(tray.menuToggle.text, "Ngắt kết nối")
        compare(tray.tooltip, "OrvelVPN\nĐã kết nối")
        verify(tray.icon.source.toString().endsWith("tray-connected.svg"))

        // Closing the window while connected hides it and says so once.
        const hint = "OrvelVPN vẫn chạy trong khay hệ thống và giữ kết nối. Chọn Thoát ở biểu tượng khay để ngắt kết nối và đóng hẳn."
        win.close()
        verify(!win.visible)
        verify(DesktopShell.hiddenToTray)
        compare(ToastCenter.text, hint)
        compare(home.controller.stateText, "CONNECTED")
        tray.menuOpen.triggered()
        verify(win.visible)
        const serial = ToastCenter.serial
        win.close()
        verify(!win.visible)
        compare(ToastCenter.serial, serial, "said once only")
        tray.menuOpen.triggered()
        verify(win.visible)

        tray.menuToggle.triggered()
        tryCompare(home.controller, "stateText", "DISCONNECTED", 10000)
        tryCompare(tray, "tooltip", "OrvelVPN\nChưa kết nối")
        // Not connected: closing closes, as without a tray.
        win.close()
        verify(!win.visible)
        verify(!DesktopShell.hiddenToTray)
    }

    // TUN mode lost with the kill switch on (reported as the service reports
    // it): the home screen says traffic stays blocked; "disconnect" asks for
    // the block's removal and keeps the card when that fails; "reconnect" is
    // an ordinary connection that ends the state.
    // Signs in to the demo panel and waits for the home screen's start-up.
    function signIn(withProxies) {
        verify(TestHooks.startDemoPanel(withProxies))
        verify(TestHooks.useProxyConnection())
        const component = Qt.createComponent("qrc:/OrvelVPN/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null, { initialRoute: "/login" })
        tryVerify(() => win.settled && win.stack.currentItem.objectName === "AuthLoginExactV2Page", 5000)
        win.requestActivate()
        tryVerify(() => win.active)
        const login = win.stack.currentItem
        typeInto(findChild(login, "emailField"), "demo@orvelvpn.local")
        typeInto(findChild(login, "passwordField"), "demo12345")
        mouseClick(findChild(login, "loginButton"))
        tryVerify(() => win.stack.currentItem.objectName === "HomeExPage" && !win.stack.busy, 20000)
        const home = win.stack.currentItem
        tryVerify(() => home.settled, 20000, "the home screen's start-up did not end")
        return home
    }

    function test_lost_connection_with_traffic_blocked() {
        const home = signIn(true)
        const card = findChild(home, "blockedCard")
        const title = findChild(home, "statusTitle")
        verify(!card.visible)

        // Kill switch off: the connection is simply gone.
        TestHooks.reportTunnelLost("VeerTun exited (signal 9)", false)
        compare(ToastCenter.text, "ZiroDer đã dừng bất ngờ. Đã ngắt kết nối.")
        verify(!card.visible)
        compare(title.text, "Đã Ngắt Kết Nối")

        TestHooks.reportTunnelLost("VeerTun exited (signal 9)", true)
        tryVerify(() => card.visible)
        compare(title.text, "Mất Kết Nối")
        compare(findChild(card, "blockedTitle").text, "Mất kết nối · Đã chặn lưu lượng")
        compare(DesktopShell.tooltip, "OrvelVPN\nMất kết nối, đã chặn lưu lượng")
        const reconnect = findChild(card, "blockedReconnect")
        const disconnect = findChild(card, "blockedDisconnect")
        tryVerify(() => reconnect.enabled && disconnect.enabled)

        // The removal fails: the block and the card stay.
        TestHooks.answerBlockRemoval(false)
        const removalsBefore = TestHooks.blockRemovals()
        mouseClick(disconnect)
        tryCompare(ToastCenter, "text", "Không gỡ được chặn lưu lượng. Vui lòng thử lại.")
        compare(TestHooks.blockRemovals(), removalsBefore + 1)
        verify(card.visible)

        // Reconnect through the panel's vmess server.
        mouseClick(findChild(findChild(home, "locationCard"), "changeAction"))
        tryVerify(() => win.stack.currentItem.objectName === "ServerListPage" && !win.stack.busy, 5000)
        const list = win.stack.currentItem
        let chosen = null
        tryVerify(() => {
            for (let i = 0; i < 20 && !chosen; ++i) {
                const tile = findChild(list, "tile_" + i)
                if (tile && findChild(tile, "tileBadge").text === "VMESS")
                    chosen = tile
            }
            return chosen !== null
        }, 5000, "no VMESS entry in the list")
        mouseClick(chosen)
        tryVerify(() => win.stack.currentItem === home && !win.stack.busy, 5000)
        verify(card.visible, "choosing a server leaves the block")
        mouseClick(reconnect)
        tryCompare(home.controller, "stateText", "CONNECTED", 15000)
        verify(!card.visible)
        compare(DesktopShell.tooltip, "OrvelVPN\nĐã kết nối")

        // Lost again; this time the block goes.
        mouseClick(findChild(home, "connectToggle"))
        tryCompare(home.controller, "stateText", "DISCONNECTED", 10000)
        TestHooks.reportTunnelLost("core stopped", true)
        tryVerify(() => card.visible)
        TestHooks.answerBlockRemoval(true)
        tryVerify(() => disconnect.enabled, 5000)
        mouseClick(disconnect)
        tryVerify(() => !card.visible, 5000)
        compare(TestHooks.blockRemovals(), removalsBefore + 2)
        compare(ToastCenter.text, "Đã gỡ chặn. Lưu lượng đi thẳng ra Internet, không qua VPN.")
        compare(DesktopShell.tooltip, "OrvelVPN\nChưa kết nối")
    }

    // An earlier run lost its tunnel with the kill switch on and left the
    // block (the store's mark, as the service records it): the home screen
    // shows it from the start.
    function test_a_block_left_by_an_earlier_run_shows_at_start_up() {
        verify(TestHooks.markTrafficBlocked())
        const home = signIn(false)
        const card = findChild(home, "blockedCard")
        verify(card.visible)
        compare(findChild(home, "statusTitle").text, "Mất Kết Nối")
        TestHooks.answerBlockRemoval(true)
        const removalsBefore = TestHooks.blockRemovals()
        mouseClick(findChild(card, "blockedDisconnect"))
        tryVerify(() => !card.visible, 5000)
        compare(TestHooks.blockRemovals(), removalsBefore + 1)
        compare(findChild(home, "statusTitle").text, "Đã Ngắt Kết Nối")
    }
}
