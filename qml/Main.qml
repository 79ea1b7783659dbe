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
    visible: true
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

    ToastView {}

    // The tray icon; closing the window while connected hides it there.
    readonly property alias tray: tray
    DesktopTray {
        id: tray
        shellWindow: window
    }

    Connections {
        target: NavigatorUtil
        function onNavigate(page, properties, replace) {
            if (stack.depth === 0)
                stack.push(page, properties, StackView.Immediate)
            else if (replace)
                stack.replace(page, properties)
            else
                stack.push(page, properties)
        }
        function onPopRequested() {
            if (stack.depth > 1)
                stack.pop()
        }
    }

    Component.onCompleted: {
        NavigatorUtil.attach(window)
        if (initialRoute.startsWith("/"))
            NavigatorUtil.open(initialRoute, {}, false)
        else
            NavigatorUtil.replaceWithScreen(initialRoute)
    }
    Component.onDestruction: NavigatorUtil.detach(window)
}
