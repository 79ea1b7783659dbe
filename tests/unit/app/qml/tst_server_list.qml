import QtQuick
import QtQuick.Window
import QtTest
import OrvelVPN
import OrvelTest
import OrvelListTest

// The server list screen in the real window, pushed the way the home screen
// opens it, with real latency measurements against loopback ports.
TestCase {
    id: test
    name: "ServerListPage"
    when: windowShown

    property var win: null
    property int refreshCalls: 0

    SignalSpy {
        id: returnedSpy
        target: NavigatorUtil
        signalName: "returned"
    }

    function init() {
        TestHooks.resetStore()
        TestHooks.showDefaultLocale()
        refreshCalls = 0
        returnedSpy.clear()
    }

    function cleanup() {
        if (win) {
            win.destroy()
            win = null
            wait(0)
        }
    }

    function openList(properties) {
        const component = Qt.createComponent("qrc:/OrvelVPN/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null, { initialRoute: "LanguageSelectPage" })
        verify(win)
        tryVerify(() => win.visible && win.hasPage && !win.stack.busy)
        properties.refreshCallback = function() { test.refreshCalls += 1 }
        verify(NavigatorUtil.pushScreen("ServerListPage", properties))
        tryVerify(() => win.stack.currentItem && win.stack.currentItem.objectName === "ServerListPage"
                  && !win.stack.busy, 5000)
        // Keys go to the focused window.
        win.requestActivate()
        tryVerify(() => win.active)
        return win.stack.currentItem
    }

    function type(field, text) {
        field.input.forceActiveFocus()
        for (let i = 0; i < text.length; ++i)
            keyClick(text[i])
    }

    function clear(field) {
        field.input.forceActiveFocus()
        field.input.selectAll()
        keyClick(Qt.Key_Delete)
    }

    Component {
        id: flagComponent
        FlagIcon {}
    }
    // The test's own root is not shown; the icons need a shown parent.
    Window {
        id: flagWindow
        width: 120
        height: 120
        visible: true
    }

    function test_flag_icon_data() {
        return [
            { tag: "asset", flag: "assets/brand/orvelvpn-mark-color.svg", shown: "flagAsset" },
            { tag: "automatic choice", flag: "AUTO", shown: "flagAutoIcon", icon: "zap" },
            { tag: "automatic mode", flag: "NO_SERVER", shown: "flagAutoIcon", icon: "shuffle" },
            { tag: "country", flag: "JP", shown: "flagCountry" }
        ]
    }

    function test_flag_icon(data) {
        const icon = createTemporaryObject(flagComponent, flagWindow.contentItem, { flag: data.flag, size: 40 })
        verify(icon)
        compare(icon.width, 40)
        for (const name of ["flagAsset", "flagAutoIcon", "flagCountry"])
            compare(findChild(icon, name).visible, name === data.shown, name)
        const shown = findChild(icon, data.shown)
        if (data.tag === "asset") {
            compare(String(shown.source), "qrc:/" + data.flag)
            tryCompare(shown, "status", Image.Ready)
        } else if (data.icon) {
            compare(shown.name, data.icon)
        } else {
            compare(shown.code, "JP")
            compare(shown.size, 40)
        }
        compare(createTemporaryObject(flagComponent, flagWindow.contentItem).size, 30, "default size")
    }

    function test_locations_latency_search_and_choice() {
        verify(ListHooks.setPingUsed(0))
        const live = ListHooks.livePort()
        const dead = ListHooks.deadPort()
        verify(ListHooks.storeServers([
            { name: "Tokyo", flag: "JP", data: ListHooks.vmessLink(live, "Tokyo") },
            { name: "Hà Nội", flag: "VN", data: ListHooks.vmessLink(dead, "Hà Nội") },
            { name: "Singapore", flag: "SG", data: "trojan://pw@127.0.0.1:" + dead }
        ]))
        const page = openList({ selectedIndex: 2, loadBalancing: false })

        compare(findChild(page, "pageTitle").text, "Vị trí")
        compare(findChild(page, "searchField").hint, "Tìm thành phố hoặc quốc gia...")
        compare(page.controller.count, 3)
        const tokyo = findChild(page, "tile_0")
        verify(tokyo)
        compare(findChild(tokyo, "tileName").text, "Tokyo")
        compare(findChild(tokyo, "tileBadge").text, "VMESS")
        verify(findChild(findChild(page, "tile_2"), "tileCheck").visible, "the chosen entry is marked")
        verify(!findChild(tokyo, "tileCheck").visible)

        // Measured after the first frame: a live port shows milliseconds, a
        // dead one shows timeout.
        tryVerify(() => /^\d+ ms$/.test(findChild(findChild(page, "tile_0"), "tileLatency").text), 10000)
        tryVerify(() => findChild(findChild(page, "tile_1"), "tileLatency").text === "timeout", 10000)
        compare(findChild(findChild(page, "tile_0"), "tileIndicator").status, "good")
        compare(findChild(findChild(page, "tile_1"), "tileIndicator").status, "timeout")

        const search = findChild(page, "searchField")
        type(search, "SING")
        compare(page.controller.query, "SING")
        compare(page.controller.count, 1)
        tryVerify(() => findChild(page, "tile_2") && findChild(page, "tile_2").visible)
        verify(!findChild(page, "emptyText").visible)
        type(search, "x")
        compare(page.controller.count, 0)
        verify(findChild(page, "emptyText").visible)
        compare(findChild(page, "emptyText").text, "Không tìm thấy máy chủ")
        clear(search)
        compare(page.controller.count, 3)

        tryVerify(() => findChild(page, "tile_1") !== null)
        // The tap ripple is made for the tap, not with the row.
        const ripple = findChild(findChild(page, "tile_1"), "ripple")
        verify(!ripple.active)
        mouseClick(findChild(page, "tile_1"))
        verify(ripple.active, "no ripple on a tap")
        tryCompare(returnedSpy, "count", 1)
        compare(returnedSpy.signalArguments[0][0], "ServerListPage")
        compare(returnedSpy.signalArguments[0][1], 1)
        compare(ListHooks.storedIndex(), 1)
        compare(refreshCalls, 1)
        tryVerify(() => win.stack.currentItem.objectName === "LanguageSelectPage" && !win.stack.busy)
    }

    // A list longer than the screen: the rows made for the top are used
    // again further down and for each search, and always show their own entry.
    function test_long_list_rows_follow_scrolling_and_search() {
        verify(ListHooks.setPingUsed(0))
        const dead = ListHooks.deadPort()
        const codes = ["JP", "SG", "VN", "DE"]
        const entries = []
        for (let i = 0; i < 300; ++i)
            entries.push({ name: "City " + i, flag: codes[i % 4], data: "trojan://pw@127.0.0.1:" + dead })
        verify(ListHooks.storeServers(entries))
        const page = openList({ selectedIndex: 0, loadBalancing: false })
        const list = findChild(page, "serverList")
        compare(list.count, 300)

        function shows(row, position) {
            const item = list.itemAtIndex(row)
            return item !== null && item.objectName === "tile_" + position
                && findChild(item, "tileName").text === "City " + position
                && findChild(item, "flagCountry").code === codes[position % 4]
        }
        list.positionViewAtEnd()
        tryVerify(() => shows(299, 299) && shows(295, 295))
        verify(list.itemAtIndex(0) === null, "the top rows were given up")

        type(findChild(page, "searchField"), "city 29")
        compare(page.controller.count, 11)
        tryVerify(() => list.atYBeginning && shows(0, 29) && shows(1, 290) && shows(10, 299))
        clear(findChild(page, "searchField"))
        compare(list.count, 300)
        tryVerify(() => list.atYBeginning && shows(0, 0) && shows(1, 1))
    }

    // Each kind of flag value shows its own picture in a row, and a row is
    // reached with Tab, outlined, named for screen readers and chosen with
    // Return.
    function test_rows_flags_and_keys() {
        verify(ListHooks.setPingUsed(0))
        const dead = ListHooks.deadPort()
        verify(ListHooks.storeServers([
            { name: "Tokyo", flag: "JP", data: "trojan://pw@127.0.0.1:" + dead },
            { name: "Automatic", flag: "AUTO", data: "trojan://pw@127.0.0.1:" + dead },
            { name: "Hà Nội", flag: "VN", data: "trojan://pw@127.0.0.1:" + dead }
        ]))
        const page = openList({ selectedIndex: 0, loadBalancing: false })
        const rows = [findChild(page, "tile_0"), findChild(page, "tile_1"), findChild(page, "tile_2")]
        for (const r of rows)
            verify(r)
        verify(findChild(rows[0], "flagCountry").visible)
        compare(findChild(rows[0], "flagCountry").code, "JP")
        verify(!findChild(rows[1], "flagCountry").visible)
        const auto = findChild(rows[1], "flagAutoIcon")
        verify(auto && auto.visible, "no automatic-choice icon")
        compare(auto.name, "zap")
        compare(findChild(rows[2], "flagCountry").code, "VN")

        const keys = rows.map(r => findChild(r, "cardKey"))
        compare(keys[0].Accessible.name, "Tokyo")
        verify(keys[0].Accessible.checked, "the chosen row is checked")
        verify(!keys[2].Accessible.checked)
        findChild(page, "searchField").input.forceActiveFocus()
        for (let i = 0; i < 6 && win.activeFocusItem !== keys[2]; ++i)
            keyClick(Qt.Key_Tab)
        compare(win.activeFocusItem, keys[2], "Tab never reached the third row")
        verify(findChild(keys[2], "focusRing").visible, "no focus outline")
        verify(!findChild(keys[0], "focusRing").visible)
        keyClick(Qt.Key_Return)
        tryCompare(returnedSpy, "count", 1)
        compare(returnedSpy.signalArguments[0][1], 2)
        compare(ListHooks.storedIndex(), 2)
    }

    // A name that looks like markup is shown as written: no image is
    // fetched from the address it names.
    // The time-out mark follows the measurement, not the language: the
    // text beside it is translated, the red dot is there in every language.
    function test_timeout_in_each_language_data() {
        return [
            { tag: "vi", text: "timeout" },
            { tag: "en", text: "timeout" },
            { tag: "zh", text: "超时" },
        ]
    }

    function test_timeout_in_each_language(data) {
        AppModel.setLocateCode(data.tag)
        verify(ListHooks.setPingUsed(0))
        verify(ListHooks.storeServers([
            { name: "Hà Nội", flag: "VN", data: ListHooks.vmessLink(ListHooks.deadPort(), "Hà Nội") }
        ]))
        const tile = findChild(openList({ selectedIndex: 0, loadBalancing: false }), "tile_0")
        tryVerify(() => findChild(tile, "tileLatency").text === data.text, 10000)
        const indicator = findChild(tile, "tileIndicator")
        compare(indicator.status, "timeout")
        const dot = findChild(indicator, "pingDot")
        verify(dot.visible, "no time-out dot")
        compare(dot.color, Theme.error)
    }

    function test_names_are_plain_text() {
        const port = ListHooks.watchedPort()
        const name = "<img src=\"http://127.0.0.1:" + port + "/p.png\"><b>Evil</b>"
        verify(ListHooks.storeServers([{ name: name, flag: "JP", data: "vless://a@127.0.0.1:1" }]))
        const page = openList({ selectedIndex: 0, loadBalancing: false })
        const tile = findChild(page, "tile_0")
        verify(tile)
        const shown = findChild(tile, "tileName")
        compare(shown.text, name)
        verify(shown.contentWidth > 100, "the markup is drawn as characters")
        wait(1000)
        compare(ListHooks.watchedConnections(), 0)
    }

    function test_load_balancing_profiles_and_back() {
        verify(ListHooks.storeServers([
            { name: "A", flag: "JP", data: "vless://a@127.0.0.1:1" },
            { name: "B", flag: "SG", data: "vless://b@127.0.0.1:2" }
        ]))
        const page = openList({ selectedIndex: 1, loadBalancing: true })
        compare(findChild(page, "pageTitle").text, "Load Balancing · 2 máy chủ")
        compare(findChild(page, "searchField").hint, "Tìm chế độ cân bằng...")
        compare(page.controller.count, 3)
        const first = findChild(page, "tile_0")
        compare(findChild(first, "tileBadge").text, "2 MÁY CHỦ")
        verify(findChild(first, "tileInfo").visible)
        verify(!findChild(first, "tileIndicator").visible)
        verify(findChild(first, "tileCheck").visible, "the stored profile (0) is chosen")
        wait(300)
        compare(page.controller.pingGeneration, 0, "no latency in this mode")

        type(findChild(page, "searchField"), "zzz")
        compare(findChild(page, "emptyText").text, "Không tìm thấy chế độ cân bằng")
        verify(findChild(page, "emptyText").visible)

        mouseClick(findChild(page, "backButton"))
        tryCompare(returnedSpy, "count", 1)
        compare(returnedSpy.signalArguments[0][0], "ServerListPage")
        compare(returnedSpy.signalArguments[0][1], undefined)
        compare(ListHooks.storedProfileIndex(), 0)
        compare(refreshCalls, 0)
    }
}
