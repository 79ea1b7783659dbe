import QtQuick
import QtTest
import OrvelVPN
import OrvelTest

// The whole road in the real window: sign in to the demo panel, pick its
// vmess server in the list, connect through the real v2ray server, see the
// state, the new IP and the traffic, disconnect.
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
    }
}
