import QtQuick
import Qt.labs.platform as Platform
import OrvelVPN

// The tray icon. DesktopShell holds its state, does its actions and decides
// what closing the window does; this file only shows and forwards.
Platform.SystemTrayIcon {
    id: tray
    objectName: "desktopTray"

    // The program's window.
    required property Window shellWindow
    readonly property alias menuToggle: toggleItem
    readonly property alias menuOpen: openItem
    readonly property alias menuQuit: quitItem

    visible: true
    icon.source: DesktopShell.iconSource
    tooltip: DesktopShell.tooltip

    // `available` is fixed when the icon is made (Qt.labs.platform asks the
    // desktop once).
    Component.onCompleted: {
        DesktopShell.window = shellWindow
        DesktopShell.trayAvailable = available
        DesktopShell.trayMessageRequested.connect(showHint)
    }
    Component.onDestruction: DesktopShell.trayMessageRequested.disconnect(showHint)
    onActivated: (reason) => {
        if (reason === Platform.SystemTrayIcon.Trigger || reason === Platform.SystemTrayIcon.DoubleClick)
            DesktopShell.showWindow()
    }

    menu: Platform.Menu {
        Platform.MenuItem {
            id: toggleItem
            text: DesktopShell.toggleText
            enabled: DesktopShell.canToggle
            onTriggered: DesktopShell.toggleConnection()
        }
        Platform.MenuItem {
            id: openItem
            text: qsTr("Mở cửa sổ")
            onTriggered: DesktopShell.showWindow()
        }
        Platform.MenuSeparator {}
        Platform.MenuItem {
            id: quitItem
            text: qsTr("Thoát")
            onTriggered: DesktopShell.quit()
        }
    }

    function showHint(title, text) {
        if (available)
            showMessage(title, text)
    }
}
