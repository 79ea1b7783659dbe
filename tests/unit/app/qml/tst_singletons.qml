import QtQuick
import QtTest
import OrvelVPN
import OrvelTest

// Each of the window's shared types is, in QML, the very object the program
// made and wired (the running connection, the store, the tray), never a
// second one the engine constructed on its own.
TestCase {
    name: "Singletons"

    function test_shared_objects_are_the_programs_data() {
        const served = TestHooks.servedObjects()
        return [
            { tag: "AppModel", seen: AppModel, made: served.AppModel },
            { tag: "Theme", seen: Theme, made: served.Theme },
            { tag: "ToastCenter", seen: ToastCenter, made: served.ToastCenter },
            { tag: "DialogHub", seen: DialogHub, made: served.DialogHub },
            { tag: "NavigatorUtil", seen: NavigatorUtil, made: served.NavigatorUtil },
            { tag: "SupportModel", seen: SupportModel, made: served.SupportModel },
            { tag: "SessionController", seen: SessionController, made: served.SessionController },
            { tag: "S", seen: S, made: served.S },
            { tag: "DesktopShell", seen: DesktopShell, made: served.DesktopShell },
        ]
    }

    function test_shared_objects_are_the_programs(data) {
        verify(data.made, "AppServices has no " + data.tag)
        verify(data.seen === data.made, data.tag + " in QML is another object than the program's")
    }
}
