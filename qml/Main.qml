import QtQuick
import QtQuick.Controls.Basic
import OrvelVPN

// The one window: a page stack driven by NavigatorUtil, and the toast.
ApplicationWindow {
    id: window
    width: 420
    height: 860
    minimumWidth: 360
    minimumHeight: 640
    // orvelvpn --hidden: main() shows the window itself when there is no tray.
    property bool startHidden: false
    visible: !startHidden
    title: "OrvelVPN"
    color: Theme.pageBackground
    font.family: V6Type.uiFamily

    // A route path ("/", "/login", …) or an onboarding screen's name.
    property string initialRoute: "/"
    readonly property bool hasPage: stack.depth > 0
    readonly property alias stack: stack
    // Nothing is moving and the screen on top has what it shows.
    readonly property bool settled: stack.depth > 0 && !stack.busy && stack.currentItem
                                    && (stack.currentItem.settled === undefined || stack.currentItem.settled)
                                    && (pendingDialog === "" || dialogSettled(pendingDialog))
    // A dialog asked for as the initial route (a screenshot): it opens over
    // the settings screen.
    property string pendingDialog: ""
    readonly property var dialogNames: ["DialogSwitchPackage", "DialogPay", "SupportSheet",
                                        "HotlinePicker", "ApkUpdateDialog"]

    function dialogSettled(name) {
        switch (name) {
        case "DialogPay":
            return payDialog.opened && payDialog.loader.item !== null && !payDialog.loader.item.controller.loading
        case "DialogSwitchPackage": {
            const sheet = stack.currentItem ? stack.currentItem.switchDialog : null
            return !!sheet && sheet.opened && sheet.loader.item !== null && !sheet.loader.item.controller.loading
        }
        case "SupportSheet": return supportSheet.opened
        case "HotlinePicker": return hotlinePicker.opened
        case "ApkUpdateDialog": return updateDialog.opened
        }
        return true
    }
    function openPendingDialog() {
        switch (pendingDialog) {
        case "DialogPay": DialogHub.showPayDialog(); break
        case "DialogSwitchPackage": stack.currentItem.switchDialog.open(); break
        case "SupportSheet": DialogHub.showAdminContactDialog(); break
        case "HotlinePicker": DialogHub.showHotlineDialog(); break
        case "ApkUpdateDialog": DialogHub.checkForUpdate(); break
        }
    }

    StackView {
        id: stack
        anchors.fill: parent

        readonly property int duration: 220
        pushEnter: Transition {
            ParallelAnimation {
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: stack.duration; easing.type: Easing.OutCubic }
                NumberAnimation { property: "x"; from: 32; to: 0; duration: stack.duration; easing.type: Easing.OutCubic }
            }
        }
        pushExit: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: stack.duration }
        }
        popEnter: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: stack.duration }
        }
        popExit: Transition {
            ParallelAnimation {
                NumberAnimation { property: "opacity"; from: 1; to: 0; duration: stack.duration }
                NumberAnimation { property: "x"; from: 0; to: 32; duration: stack.duration; easing.type: Easing.InCubic }
            }
        }
        replaceEnter: pushEnter
        replaceExit: pushExit

        onCurrentItemChanged: NavigatorUtil.shown(currentItem && currentItem.routePath !== undefined ? currentItem.routePath : "")
    }

    // The dialogs any screen (or the background sync) may open.
    DialogPay { id: payDialog }
    SupportSheet { id: supportSheet }
    HotlinePicker { id: hotlinePicker }
    ApkUpdateDialog { id: updateDialog }
    Connections {
        target: DialogHub
        function onPayDialogRequested() { payDialog.open() }
        function onSupportRequested() { supportSheet.open() }
        function onHotlineRequested() { hotlinePicker.open() }
        function onUpdateRequested(link, versionCode, versionName) {
            updateDialog.link = link
            updateDialog.versionCode = versionCode
            updateDialog.versionName = versionName
            updateDialog.resetDownload()
            updateDialog.open()
        }
    }
    readonly property alias payDialog: payDialog
    readonly property alias supportSheet: supportSheet
    readonly property alias hotlinePicker: hotlinePicker
    readonly property alias updateDialog: updateDialog

    ToastView { id: toastView }
    readonly property alias toast: toastView

    // Escape, or the Back key, goes back a screen. An open dialog or sheet
    // takes these keys first and closes itself (it blocks this shortcut
    // while it is open).
    Shortcut {
        sequences: ["Esc", "Back"]
        onActivated: if (stack.depth > 1) NavigatorUtil.back()
    }

    // The tray icon; closing the window while connected hides it there.
    readonly property alias tray: tray
    DesktopTray {
        id: tray
        shellWindow: window
    }

    Connections {
        target: NavigatorUtil
        function onNavigate(page, properties, replace) {
            // The plans dialog hands over to the screen it opens (the order
            // page): it must not stay over it.
            payDialog.close()
            if (stack.depth === 0)
                stack.push(page, properties, StackView.Immediate)
            else if (replace)
                stack.replace(page, properties)
            else
                stack.push(page, properties)
        }
        function onResetRequested(page, properties) {
            if (stack.depth === 0)
                stack.push(page, properties, StackView.Immediate)
            else
                stack.replace(null, page, properties)
        }
        function onPopRequested() {
            if (stack.depth > 1)
                stack.pop()
        }
    }

    Component.onCompleted: {
        NavigatorUtil.attach(window)
        const screenRoutes = { SettingExPage: "/settings", AboutPage: "/about" }
        if (screenRoutes[initialRoute] !== undefined) {
            NavigatorUtil.open(screenRoutes[initialRoute], {}, false)
        } else if (dialogNames.indexOf(initialRoute) >= 0) {
            pendingDialog = initialRoute
            NavigatorUtil.open("/settings", {}, false)
            Qt.callLater(openPendingDialog)
        } else if (initialRoute.startsWith("/"))
            NavigatorUtil.open(initialRoute, {}, false)
        else
            NavigatorUtil.replaceWithScreen(initialRoute)
    }
    Component.onDestruction: NavigatorUtil.detach(window)
}
