import QtQuick
import QtTest
import OrvelVPN
import OrvelTest

Item {
    id: root
    width: 420
    height: 860

    Component { id: toggleComponent; BigHorizontalToggle {} }
    Component { id: footerComponent; HwidFooter {} }
    Component {
        id: toastHost
        Item { width: 420; height: 400; readonly property alias view: view; ToastView { id: view } }
    }
    Component {
        id: stripOfOne
        DataStrip { width: 300; StripCell { value: "12.50"; caption: "MB" } }
    }
    Component {
        id: stripOfThree
        DataStrip {
            width: 300
            StripCell { value: "1"; caption: "A" }
            StripCell { value: "2"; caption: "B" }
            StripCell { value: "3"; caption: "C"; icon: "globe" }
        }
    }
    Component { id: badgeComponent; V6Badge {} }
    Component { id: ticksComponent; TickRow {} }

    TestCase {
        name: "Components"
        when: windowShown

        function cleanup() {
            TestHooks.releaseDeviceId()
            ToastCenter.dismiss()
        }

        function test_toggle_ignores_taps_while_busy() {
            const calls = []
            const toggle = createTemporaryObject(toggleComponent, root,
                                                 { busy: true, on: false, changeCallback: v => calls.push(v) })
            verify(toggle)
            verify(findChild(toggle, "busyRing").visible)
            mouseClick(toggle)
            compare(calls.length, 0)

            toggle.busy = false
            verify(!findChild(toggle, "busyRing").visible)
            mouseClick(toggle)
            compare(calls, [true])
            // The owner decides: the toggle has not moved by itself.
            compare(toggle.on, false)

            toggle.on = true
            mouseClick(toggle)
            compare(calls, [true, false])
        }

        function test_toggle_without_callback_does_nothing() {
            const toggle = createTemporaryObject(toggleComponent, root, { on: true })
            mouseClick(toggle)
            compare(toggle.on, true)
        }

        function test_toggle_knob_slides_to_the_side_of_its_value() {
            const toggle = createTemporaryObject(toggleComponent, root, { on: false })
            const knob = findChild(toggle, "knob")
            compare(knob.x, 6)
            toggle.on = true
            tryCompare(knob, "x", 172 - 6 - 82, 1000)
        }

        function test_toast_replaces_the_visible_one() {
            const host = createTemporaryObject(toastHost, root)
            const view = host.view
            ToastCenter.showToast("first", "info")
            ToastCenter.showToast("second", "err")
            tryCompare(view, "opacity", 1)
            compare(view.label.text, "second")
            compare(view.icon.source.toString().indexOf("icon/x/"), "image://orvel/".length)
        }

        function test_toast_line_limits_data() {
            return [
                { tag: "err", type: "err", lines: 3 },
                { tag: "info", type: "info", lines: 1 },
                { tag: "success", type: "success", lines: 1 }
            ]
        }

        function test_toast_line_limits(data) {
            const host = createTemporaryObject(toastHost, root)
            const view = host.view
            const longText = "Không thể kết nối tới máy chủ vì mạng đang bận, vui lòng thử lại sau ít phút nữa. ".repeat(6)
            ToastCenter.showToast(longText, data.type)
            tryCompare(view, "opacity", 1)
            compare(view.label.maximumLineCount, data.lines)
            compare(view.label.lineCount, data.lines)
            verify(view.label.truncated)
        }

        function test_toast_goes_away_after_its_duration() {
            const host = createTemporaryObject(toastHost, root)
            const view = host.view
            ToastCenter.showToast("short", "success", 400)
            tryCompare(view, "opacity", 1)
            wait(100)
            verify(view.visible)
            tryCompare(view, "visible", false, 1500)
        }

        function test_hwid_footer_masks_and_copies_once_known() {
            TestHooks.holdDeviceId()
            const footer = createTemporaryObject(footerComponent, root)
            const text = findChild(footer, "hwidText")
            compare(text.text, "HWID ...")
            mouseClick(findChild(footer, "hwidLine"))
            verify(!ToastCenter.visible, "the line does not react before the id is known")

            TestHooks.releaseDeviceId()
            tryCompare(footer.hwid, "known", true)
            const id = Qt.md5(TestHooks.deviceId)
            compare(text.text, "HWID " + id.substring(0, 8) + "…" + id.substring(26))

            mouseClick(findChild(footer, "hwidLine"))
            compare(TestHooks.clipboardText(), id)
            verify(ToastCenter.visible)
            compare(ToastCenter.text, "Đã sao chép Device ID")
            compare(ToastCenter.type, "info")
        }

        function test_hwid_footer_shows_the_account_id() {
            const footer = createTemporaryObject(footerComponent, root, { accountId: "48213" })
            tryCompare(footer.hwid, "known", true)
            verify(findChild(footer, "hwidText").text.startsWith("ID 48213  ·  HWID "))
        }

        function test_data_strip_dividers() {
            const one = createTemporaryObject(stripOfOne, root)
            compare(one.cells.length, 1)
            verify(!findChild(one, "divider"))
            const three = createTemporaryObject(stripOfThree, root)
            let dividers = 0
            for (let i = 0; i < three.children.length; ++i)
                if (three.children[i].objectName === "divider") ++dividers
            compare(dividers, 2)
            compare(three.cells[1].x, 100)
            compare(three.cells[2].width, 100)
        }

        function test_badge_is_upper_case() {
            const badge = createTemporaryObject(badgeComponent, root, { text: "premium" })
            compare(badge.children[0].text, "PREMIUM")
        }

        function test_tick_row_count_and_centre() {
            const ticks = createTemporaryObject(ticksComponent, root, { width: 403 })
            compare(ticks.count, 51)
            // 50 gaps of 8 = 400, centred in 403.
            compare(ticks.startX, 1.5)
        }
    }
}
