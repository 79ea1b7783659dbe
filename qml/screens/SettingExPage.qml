import QtQuick
import QtQuick.Controls.Basic
import OrvelVPN

// "Tài khoản": the account card and its figures, the plan actions, every
// application preference, logout and the footer. What the store holds is
// read again on every rebuild (after the dialogs and the segment changes).
Item {
    id: page
    objectName: "SettingExPage"
    property string routePath: ""
    readonly property alias controller: settings
    readonly property alias logoutDialog: logoutDialog
    readonly property alias dnsDialog: dnsDialog
    readonly property alias switchDialog: switchDialog
    readonly property alias flickable: shell.flickable
    readonly property bool settled: true

    SettingsController {
        id: settings
        appModel: AppModel
        navigator: NavigatorUtil
    }
    Component.onCompleted: settings.initState()
    // Once, after the first frame: not on every frame the screen draws.
    property bool infoRequested: false
    Connections {
        target: page.Window.window
        enabled: !page.infoRequested
        function onFrameSwapped() {
            page.infoRequested = true
            Qt.callLater(settings.firstFrameShown)
        }
    }

    LogoutDialog { id: logoutDialog; controller: settings }
    DnsSelectorDialog { id: dnsDialog; controller: settings }
    DialogSwitchPackage {
        id: switchDialog
        onChanged: settings.rebuild()
        onFinished: (result) => { if (result) settings.rebuild() }
    }

    AuthExactShellV2 {
        id: shell
        anchors.fill: parent

        Column {
            width: parent.width
            spacing: 16

            // 1. Header.
            Item {
                width: parent.width
                height: 44
                Rectangle {
                    id: backButton
                    objectName: "backButton"
                    width: 44
                    height: 44
                    radius: 14
                    color: Theme.card
                    border.width: 1
                    border.color: Theme.border
                    OrvelIcon { anchors.centerIn: parent; name: "chevron-left"; size: 22; color: Theme.textPrimary }
                    MouseArea { anchors.fill: parent; onClicked: NavigatorUtil.back() }
                    KeyTarget { objectName: "backKey"; name: qsTr("Quay lại"); radius: 14; onActivated: NavigatorUtil.back() }
                }
                V6Text {
                    anchors.left: backButton.right
                    anchors.leftMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    textStyle: "h2"
                    text: qsTr("Tài khoản")
                }
            }
            TickRow { width: parent.width }

            // 2. Account card.
            OrvelCard {
                objectName: "accountCard"
                width: parent.width
                Column {
                    width: parent.width
                    spacing: 12
                    Row {
                        width: parent.width
                        spacing: 14
                        Avatar { id: avatar; objectName: "avatar"; initials: settings.initials }
                        Column {
                            width: parent.width - avatar.width - 14
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 4
                            Row {
                                width: parent.width
                                spacing: 8
                                V6Text {
                                    objectName: "accountEmail"
                                    width: Math.min(implicitWidth, parent.width - (premium.visible ? premium.width + 8 : 0))
                                    textStyle: "cardTitle"
                                    text: settings.email === "" ? "—" : settings.email
                                    elide: Text.ElideRight
                                }
                                V6Badge {
                                    id: premium
                                    objectName: "premiumBadge"
                                    visible: settings.hasPlan
                                    text: "PREMIUM"
                                    badgeStyle: "outline"
                                }
                            }
                            V6Text {
                                objectName: "planName"
                                width: parent.width
                                textStyle: "sub"
                                text: settings.planName === "" ? qsTr("Gia hạn tự động") : settings.planName
                                elide: Text.ElideRight
                            }
                        }
                    }
                    ProgressBar {
                        objectName: "daysBar"
                        width: parent.width
                        height: 6
                        from: 0
                        to: 1
                        value: settings.barFill
                        indeterminate: settings.barIndeterminate
                        background: Rectangle { implicitHeight: 6; radius: 3; color: Theme.segmentTrack }
                        contentItem: Item {
                            implicitHeight: 6
                            Rectangle {
                                visible: !settings.barIndeterminate
                                width: parent.width * settings.barFill
                                height: parent.height
                                radius: 3
                                color: Theme.accent
                            }
                            Rectangle {
                                id: sweep
                                visible: settings.barIndeterminate
                                width: parent.width * 0.3
                                height: parent.height
                                radius: 3
                                color: Theme.accent
                                opacity: 0.6
                                NumberAnimation on x {
                                    running: settings.barIndeterminate && page.visible
                                    from: 0; to: sweep.parent.width * 0.7
                                    duration: 1100; loops: Animation.Infinite
                                    easing.type: Easing.InOutQuad
                                }
                            }
                        }
                    }
                    Item {
                        width: parent.width
                        height: daysLabel.implicitHeight
                        V6Text { id: daysLabel; objectName: "daysLabel"; textStyle: "sub"; text: settings.daysLabel }
                        V6Text {
                            objectName: "expiryLine"
                            anchors.right: parent.right
                            textStyle: "sub"
                            // Whole phrases: "until" and "lifetime" do not
                            // join in every language.
                            text: settings.lifetime ? qsTr("đến Trọn đời") : qsTr("đến %1").arg(settings.expiryText)
                        }
                    }
                }
            }

            // 3. Figures.
            DataStrip {
                width: parent.width
                StripCell { objectName: "capacityCell"; value: settings.capacity; caption: qsTr("DUNG LƯỢNG") }
                StripCell { objectName: "usedCell"; value: settings.used; caption: qsTr("ĐÃ DÙNG") }
                StripCell { objectName: "daysCell"; value: settings.daysFigure; caption: qsTr("HẠN (NGÀY)") }
            }

            // 4. Service package.
            V6Text { textStyle: "section"; text: qsTr("GÓI DỊCH VỤ") }
            OrvelCard {
                width: parent.width
                padding: 8
                Column {
                    width: parent.width
                    SettingRow {
                        objectName: "buyRow"
                        width: parent.width
                        icon: "crown"
                        title: settings.hasPlan ? qsTr("Gia hạn gói") : qsTr("Mua gói mới")
                        tappable: true
                        onTapped: DialogHub.showPayDialog()
                    }
                    RowDivider { width: parent.width }
                    SettingRow {
                        objectName: "switchRow"
                        width: parent.width
                        icon: "repeat"
                        title: qsTr("Đổi gói dịch vụ")
                        tappable: true
                        onTapped: switchDialog.open()
                    }
                }
            }

            // 5. Application.
            V6Text { textStyle: "section"; text: qsTr("ỨNG DỤNG") }
            OrvelCard {
                width: parent.width
                padding: 8
                Column {
                    width: parent.width
                    SettingRow {
                        width: parent.width
                        icon: "sun"
                        title: qsTr("Giao diện")
                        MiniSegment {
                            objectName: "themeSegment"
                            accessibleName: qsTr("Giao diện")
                            options: [qsTr("Sáng"), qsTr("Tối"), "Auto"]
                            currentIndex: settings.themeIndex
                            onActivated: (index) => settings.setThemeIndex(index)
                        }
                    }
                    RowDivider { width: parent.width }
                    SettingRow {
                        width: parent.width
                        icon: "languages"
                        title: qsTr("Ngôn ngữ")
                        MiniSegment {
                            objectName: "languageSegment"
                            accessibleName: qsTr("Ngôn ngữ")
                            options: ["VI", "EN"]
                            currentIndex: settings.languageIndex
                            // Chinese shows "VI" selected; a tap on it still
                            // switches to Vietnamese.
                            activeIndex: {
                                const code = AppModel.effectiveLocaleName.split("_")[0]
                                return code === "en" ? 1 : code === "vi" ? 0 : -1
                            }
                            onActivated: (index) => settings.setLanguageIndex(index)
                        }
                    }
                    RowDivider { width: parent.width }
                    SettingRow {
                        width: parent.width
                        icon: "power"
                        title: qsTr("Tự động kết nối")
                        OrvelSwitch {
                            objectName: "autoConnectSwitch"
                            accessibleName: qsTr("Tự động kết nối")
                            checked: settings.autoConnect
                            onToggled: (value) => settings.setAutoConnect(value)
                        }
                    }
                    RowDivider { width: parent.width }
                    SettingRow {
                        width: parent.width
                        icon: "power"
                        objectName: "launchAtLoginRow"
                        title: qsTr("Khởi động cùng hệ thống")
                        subtitle: qsTr("Chạy ẩn trong khay")
                        OrvelSwitch {
                            objectName: "launchAtLoginSwitch"
                            accessibleName: qsTr("Khởi động cùng hệ thống")
                            checked: settings.launchAtLogin
                            onToggled: (value) => settings.setLaunchAtLogin(value)
                        }
                    }
                    RowDivider { width: parent.width }
                    SettingRow {
                        width: parent.width
                        icon: "bell"
                        title: qsTr("Thông báo")
                        subtitle: qsTr("Khi kết nối tự động hoặc bị mất")
                        OrvelSwitch {
                            objectName: "notificationsSwitch"
                            accessibleName: qsTr("Thông báo")
                            checked: settings.notifications
                            onToggled: (value) => settings.setNotifications(value)
                        }
                    }
                    RowDivider { width: parent.width }
                    SettingRow {
                        width: parent.width
                        icon: "route"
                        objectName: "optimizeRow"
                        title: qsTr("Tối Ưu Tuyến Đường")
                        // The kill switch blocks the direct way out: those
                        // domains then take the tunnel too.
                        subtitle: settings.killSwitch
                                  ? qsTr("Domain Nga trong danh sách đi trực tiếp. Khi bật Kill Switch, chúng đi qua đường hầm")
                                  : qsTr("Domain Nga trong danh sách đi trực tiếp")
                        subtitleLines: 3
                        OrvelSwitch {
                            objectName: "optimizeSwitch"
                            accessibleName: qsTr("Tối Ưu Tuyến Đường")
                            checked: AppModel.isOptimizeRouting
                            onToggled: (value) => AppModel.setOptimizeRouting(value)
                        }
                    }
                    RowDivider { width: parent.width }
                    SettingRow {
                        objectName: "balanceRow"
                        width: parent.width
                        icon: "shuffle"
                        title: "Load Balancing"
                        subtitle: qsTr("Tự chọn máy chủ khả dụng có ping thấp nhất")
                        subtitleLines: 3
                        OrvelSwitch {
                            objectName: "balanceSwitch"
                            accessibleName: "Load Balancing"
                            checked: AppModel.isLoadBalanced
                            onToggled: (value) => AppModel.setLoadBalanced(value)
                        }
                    }
                    RowDivider { width: parent.width }
                    SettingRow {
                        width: parent.width
                        icon: "refresh-cw"
                        title: qsTr("Tự động cập nhật")
                        OrvelSwitch {
                            objectName: "autoUpdateSwitch"
                            accessibleName: qsTr("Tự động cập nhật")
                            checked: settings.autoUpdate
                            onToggled: (value) => settings.setAutoUpdate(value)
                        }
                    }
                    Item {
                        id: periodRow
                        objectName: "periodRow"
                        width: parent.width
                        height: settings.autoUpdate ? 48 : 0
                        visible: opacity > 0
                        opacity: settings.autoUpdate ? 1 : 0
                        clip: true
                        Behavior on opacity { NumberAnimation { duration: 180 } }
                        Behavior on height { NumberAnimation { duration: 180 } }
                        V6Text {
                            anchors.left: parent.left
                            anchors.leftMargin: 46
                            anchors.verticalCenter: parent.verticalCenter
                            textStyle: "sub"
                            text: qsTr("Chu kỳ")
                        }
                        Row {
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 8
                            TextField {
                                id: periodField
                                objectName: "periodField"
                                width: 96
                                height: 36
                                horizontalAlignment: TextInput.AlignRight
                                inputMethodHints: Qt.ImhDigitsOnly
                                placeholderText: "660"
                                placeholderTextColor: Theme.textSecondary
                                color: Theme.textPrimary
                                font: V6Type.mono(14)
                                text: settings.periodText
                                Accessible.name: qsTr("Chu kỳ")
                                background: Rectangle { radius: 10; color: Theme.segmentTrack }
                                onTextEdited: {
                                    const cleaned = settings.editPeriod(text)
                                    if (cleaned !== text) {
                                        text = cleaned
                                        cursorPosition = text.length
                                    }
                                }
                            }
                            V6Text { anchors.verticalCenter: parent.verticalCenter; textStyle: "sub"; text: qsTr("phút") }
                        }
                    }
                    RowDivider { width: parent.width }
                    SettingRow {
                        width: parent.width
                        icon: "activity"
                        title: qsTr("Kiểm tra kết nối")
                        MiniSegment {
                            objectName: "checkSegment"
                            options: ["TCP", "Connect"]
                            currentIndex: settings.connectionCheckIndex
                            interactive: false
                        }
                    }
                    RowDivider { width: parent.width }
                    SettingRow {
                        width: parent.width
                        icon: "network"
                        title: qsTr("Kết nối")
                        MiniSegment {
                            objectName: "connectionSegment"
                            accessibleName: qsTr("Kết nối")
                            options: ["Proxy", "ZiroDer"]
                            currentIndex: settings.connectionTypeIndex
                            onActivated: (index) => settings.setConnectionTypeIndex(index)
                        }
                    }
                    RowDivider { width: parent.width }
                    SettingRow {
                        objectName: "killSwitchRow"
                        width: parent.width
                        icon: "shield-ban"
                        title: qsTr("Kill Switch")
                        subtitle: qsTr("Chỉ ở chế độ ZiroDer: chặn mọi lưu lượng ngoài đường hầm, kể cả khi kết nối bị mất")
                        subtitleLines: 3
                        OrvelSwitch {
                            objectName: "killSwitch"
                            accessibleName: qsTr("Kill Switch")
                            checked: settings.killSwitch
                            onToggled: (value) => settings.setKillSwitch(value)
                        }
                    }
                    RowDivider { width: parent.width }
                    SettingRow {
                        objectName: "dnsRow"
                        width: parent.width
                        icon: "server-cog"
                        title: "DNS"
                        subtitle: settings.dnsSubtitle
                        tappable: true
                        onTapped: dnsDialog.open()
                    }
                    RowDivider { width: parent.width }
                    SettingRow {
                        objectName: "supportRow"
                        width: parent.width
                        icon: "headphones"
                        title: S.contactSupport
                        tappable: true
                        onTapped: DialogHub.showAdminContactDialog()
                    }
                    RowDivider { width: parent.width }
                    SettingRow {
                        objectName: "termsRow"
                        width: parent.width
                        icon: "file-text"
                        title: qsTr("Điều khoản sử dụng")
                        tappable: true
                        onTapped: SupportModel.openLink(SupportModel.privacyUrl)
                    }
                    RowDivider { width: parent.width }
                    SettingRow {
                        objectName: "aboutRow"
                        width: parent.width
                        icon: "info"
                        title: qsTr("Thông tin ứng dụng")
                        trailingText: (settings.versionName === "" ? "..." : "v" + settings.versionName) + "  "
                        tappable: true
                        onTapped: NavigatorUtil.goAboutPage()
                    }
                    RowDivider { width: parent.width }
                    SettingRow {
                        objectName: "resetRow"
                        width: parent.width
                        icon: "rotate-ccw"
                        title: qsTr("Khôi phục cài đặt gốc")
                        danger: true
                        tappable: true
                        chevron: false
                        onTapped: settings.factoryReset()
                    }
                }
            }

            // 6. Logout.
            Button {
                id: logoutButton
                objectName: "logoutButton"
                width: parent.width
                implicitHeight: 50
                text: qsTr("Đăng xuất")
                font: V6Type.font("action")
                onClicked: logoutDialog.open()
                Keys.onReturnPressed: (event) => { event.accepted = true; logoutDialog.open() }
                Keys.onEnterPressed: (event) => { event.accepted = true; logoutDialog.open() }
                contentItem: Row {
                    spacing: 8
                    anchors.centerIn: parent
                    OrvelIcon { name: "log-out"; size: 18; color: Theme.error; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        textFormat: Text.PlainText
                        text: logoutButton.text
                        font: logoutButton.font
                        color: Theme.error
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                background: Rectangle {
                    radius: height / 2
                    color: "transparent"
                    border.width: logoutButton.visualFocus ? 2 : 1
                    border.color: logoutButton.visualFocus ? Theme.accent : Theme.error
                }
            }

            // 7. Footer.
            Column {
                width: parent.width
                spacing: 6
                V6Text {
                    objectName: "productLine"
                    anchors.horizontalCenter: parent.horizontalCenter
                    textStyle: "bodyStrong"
                    text: "OrvelVPN " + (settings.versionName === "" ? "" : "v" + settings.versionName)
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    FooterLink { text: qsTr("Điều khoản"); onTapped: SupportModel.openLink(SupportModel.privacyUrl) }
                    V6Text { textStyle: "sub"; text: "  •  " }
                    FooterLink { text: qsTr("Quyền riêng tư"); onTapped: SupportModel.openLink(SupportModel.privacyUrl) }
                }
                V6Text {
                    objectName: "deviceLine"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    textStyle: "sub"
                    wrapMode: Text.WordWrap
                    text: "X-Device: " + settings.deviceName
                }
                V6Text {
                    objectName: "coreLine"
                    anchors.horizontalCenter: parent.horizontalCenter
                    textStyle: "sub"
                    text: "Xray: " + settings.coreVersion
                }
            }
        }
    }
}
