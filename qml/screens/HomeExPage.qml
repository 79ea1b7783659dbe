import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import OrvelVPN

// The home route: the big toggle, the connection's state, time and traffic,
// the public IP, the chosen location, the plan warning and a connection
// lost with its traffic blocked.
Item {
    id: page
    objectName: "HomeExPage"
    property string routePath: "/dashboard"
    // This visit's StateModel (a new one each time the route is entered).
    property QtObject stateModel: null
    readonly property alias controller: home
    readonly property alias adminDialog: adminDialog
    // Start-up is over and the IP line has its answer (or gave up waiting).
    readonly property bool settled: footer.hwid.finished && home.started && (home.publicIp !== "" || ipWait.done)

    HomeController {
        id: home
        appModel: AppModel
        navigator: NavigatorUtil
        stateModel: page.stateModel
        onAdminRestartRequested: adminDialog.open()
        onPayDialogRequested: DialogHub.showPayDialog()
    }

    Timer {
        id: ipWait
        property bool done: false
        interval: 6000
        running: home.started
        onTriggered: done = true
    }

    Component.onCompleted: home.initState()
    Component.onDestruction: {
        home.dispose()
        NavigatorUtil.releaseStateModel(stateModel)
    }

    function openServerList() {
        if (!home.canChangeLocation())
            return
        NavigatorUtil.pushScreen("ServerListPage", {
            selectedIndex: home.listSelectedIndex,
            loadBalancing: home.balancedShown,
            refreshCallback: function() { home.initData() }
        })
    }

    Connections {
        target: NavigatorUtil
        function onReturned(path, result) {
            if (path === "ServerListPage")
                home.locationChosen(result)
        }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator.vertical: ScrollIndicator {}

        Column {
            id: content
            x: 24
            width: scroller.width - 48
            spacing: 18
            topPadding: 12

            // 1. Logo bar with the settings button.
            Item {
                width: parent.width
                height: 48
                OrvelLogo {
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    kind: "horizontal"
                    h: 28
                }
                Rectangle {
                    objectName: "settingsButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 42
                    height: 42
                    radius: 14
                    color: Theme.card
                    border.color: Theme.border
                    OrvelIcon {
                        anchors.centerIn: parent
                        name: "menu"
                        size: 20
                        color: Theme.textPrimary
                    }
                    TapHandler { onTapped: NavigatorUtil.goSettingPage() }
                    KeyTarget {
                        objectName: "settingsKey"
                        name: qsTr("Cài đặt")
                        radius: 14
                        onActivated: NavigatorUtil.goSettingPage()
                    }
                }
            }
            TickRow { width: parent.width }

            // 2. TUN mode ended on its own while the kill switch was on: the
            // block stays until the user reconnects or removes it.
            Rectangle {
                id: blockedCard
                objectName: "blockedCard"
                visible: home.trafficBlocked
                width: parent.width
                height: blockedColumn.implicitHeight + 32
                radius: 20
                color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, Theme.dark ? 0.16 : 0.07)
                border.width: 1
                border.color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.55)

                Column {
                    id: blockedColumn
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 14
                    Row {
                        width: parent.width
                        spacing: 12
                        Rectangle {
                            width: 38
                            height: 38
                            radius: 12
                            color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.14)
                            OrvelIcon { anchors.centerIn: parent; name: "shield-alert"; size: 20; color: Theme.error }
                        }
                        Column {
                            width: parent.width - 50
                            spacing: 4
                            V6Text {
                                objectName: "blockedTitle"
                                width: parent.width
                                textStyle: "bodyStrong"
                                color: Theme.error
                                wrapMode: Text.WordWrap
                                text: qsTr("Mất kết nối · Đã chặn lưu lượng")
                            }
                            V6Text {
                                objectName: "blockedText"
                                width: parent.width
                                textStyle: "sub"
                                wrapMode: Text.WordWrap
                                text: qsTr("ZiroDer đã dừng bất ngờ. Kill Switch đang chặn mọi lưu lượng để IP thật không bị lộ. Kết nối lại để tiếp tục, hoặc ngắt kết nối để gỡ chặn và dùng Internet không qua VPN.")
                            }
                        }
                    }
                    Row {
                        width: parent.width
                        spacing: 10
                        AccentButton {
                            objectName: "blockedReconnect"
                            width: (parent.width - 10) / 2
                            implicitHeight: 44
                            enabled: !home.busy && !home.removingBlock
                            text: qsTr("Kết nối lại")
                            onClicked: home.reconnectAfterLoss()
                        }
                        OutlinedButton {
                            objectName: "blockedDisconnect"
                            width: (parent.width - 10) / 2
                            implicitHeight: 44
                            enabled: !home.isConnecting && !home.removingBlock
                            text: qsTr("Ngắt kết nối")
                            onClicked: home.disconnectAfterLoss()
                        }
                    }
                }
            }

            // 3. Plan strip, only once the plan ran out.
            OrvelCard {
                id: planStrip
                objectName: "planStrip"
                visible: home.planStripVisible
                width: parent.width
                padding: 14
                implicitHeight: planColumn.implicitHeight + 28

                Column {
                    id: planColumn
                    width: parent.width
                    spacing: 10
                    Item {
                        width: parent.width
                        height: Math.max(planTitle.implicitHeight, planFigure.implicitHeight)
                        Row {
                            spacing: 8
                            anchors.verticalCenter: parent.verticalCenter
                            OrvelIcon { name: "gem"; size: 18; color: Theme.accent; anchors.verticalCenter: parent.verticalCenter }
                            V6Text {
                                id: planTitle
                                objectName: "planTitle"
                                textStyle: "bodyStrong"
                                text: home.planTitle
                            }
                        }
                        V6Text {
                            id: planFigure
                            objectName: "planFigure"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            textStyle: "ping"
                            text: home.planFigure
                        }
                    }
                    Rectangle {
                        objectName: "planBar"
                        visible: !home.planUnlimited
                        width: parent.width
                        height: 6
                        radius: 3
                        color: Theme.segmentTrack
                        Rectangle {
                            width: parent.width * home.planRatio
                            height: parent.height
                            radius: 3
                            color: home.planBarLevel === HomeController.Full ? Theme.error
                                 : home.planBarLevel === HomeController.Warn ? Theme.warning : Theme.success
                        }
                    }
                    Item {
                        objectName: "planWarning"
                        width: parent.width
                        height: 34
                        V6Text {
                            anchors.left: parent.left
                            anchors.verticalCenter: parent.verticalCenter
                            textStyle: "sub"
                            color: Theme.error
                            text: home.planWarning
                        }
                        Rectangle {
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            width: buyText.implicitWidth + 24
                            height: 30
                            radius: 15
                            color: Theme.accent
                            V6Text {
                                id: buyText
                                anchors.centerIn: parent
                                textStyle: "bodyStrong"
                                color: Theme.onPrimary
                                text: qsTr("Mua Thêm")
                            }
                        }
                        TapHandler { onTapped: DialogHub.showPayDialog() }
                        KeyTarget {
                            objectName: "buyKey"
                            name: buyText.text
                            description: home.planWarning
                            onActivated: DialogHub.showPayDialog()
                        }
                    }
                }
            }

            // 4. The big toggle.
            BigHorizontalToggle {
                objectName: "connectToggle"
                anchors.horizontalCenter: parent.horizontalCenter
                on: home.connected
                busy: home.busy
                changeCallback: function(value) { home.toggle(value) }
            }

            // 5. Status title and the IP line.
            Column {
                width: parent.width
                spacing: 6
                V6Text {
                    objectName: "statusTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    textStyle: "h2"
                    text: home.statusTitle
                }
                V6Text {
                    objectName: "ipLine"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    textStyle: "sub"
                    elide: Text.ElideMiddle
                    text: home.ipLine
                }
            }

            // 6. Time and traffic.
            DataStrip {
                objectName: "figureStrip"
                width: parent.width
                StripCell { objectName: "timeCell"; value: home.timeFigure; caption: qsTr("THỜI GIAN") }
                StripCell { objectName: "downloadCell"; value: home.downloadFigure; caption: qsTr("TẢI XUỐNG") }
                StripCell { objectName: "uploadCell"; value: home.uploadFigure; caption: qsTr("TẢI LÊN") }
            }

            // 7. The location and its "Đổi".
            PinnedLocationCard {
                objectName: "locationCard"
                width: parent.width
                flag: home.locationFlag
                title: home.locationName
                subtitle: home.locationSubtitle
                changeCallback: page.openServerList
            }

            // 8. Device footer.
            HwidFooter {
                id: footer
                anchors.horizontalCenter: parent.horizontalCenter
                accountId: home.accountId
            }
        }
    }

    // Restart with administrator rights (TUN mode).
    Popup {
        id: adminDialog
        objectName: "adminDialog"
        parent: T.Overlay.overlay
        modal: true
        closePolicy: Popup.NoAutoClose
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 48 : 360, 380)
        padding: 20
        property bool answered: false
        onOpened: answered = false
        onClosed: if (!answered) home.answerAdminRestart(false)
        function answer(value) {
            answered = true
            close()
            home.answerAdminRestart(value)
        }
        T.Overlay.modal: Rectangle { color: Theme.scrimSheet }
        background: Rectangle { radius: 22; color: Theme.pageBackground; border.color: Theme.border }
        contentItem: Column {
            spacing: 14
            V6Text { objectName: "adminTitle"; textStyle: "title"; text: qsTr("Cần quyền Administrator") }
            V6Text {
                objectName: "adminText"
                width: adminDialog.availableWidth
                wrapMode: Text.WordWrap
                text: home.adminRestarts
                      ? qsTr("Chế độ ZiroDer cần quyền Admin để tạo network interface.\nRestart ứng dụng với quyền Admin?")
                      : qsTr("Chế độ ZiroDer cần quyền Admin để tạo network interface.\nCấp quyền cho ZiroDer? Ứng dụng vẫn chạy với quyền người dùng.")
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                OutlinedButton { objectName: "adminCancel"; text: qsTr("Hủy"); onClicked: adminDialog.answer(false) }
                AccentButton { objectName: "adminRestart"; text: home.adminRestarts ? qsTr("Restart") : qsTr("Cấp quyền"); onClicked: adminDialog.answer(true) }
            }
        }
    }

}
