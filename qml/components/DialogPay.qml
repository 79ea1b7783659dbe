import QtQuick
import QtQuick.Controls.Basic
import OrvelVPN

// "Chọn Gói Dịch Vụ": the plan on offer with its price and description. The
// order button asks the service for a one-time login link to the order page
// and opens it in the web view (this dialog stays open underneath). Opened
// through DialogHub.showPayDialog, which it tells when it closes.
ModalCard {
    id: dialog
    objectName: "payDialog"
    readonly property alias loader: loader

    onClosed: DialogHub.payDialogClosed()
    // A window that goes with the dialog open must not leave the flag set.
    Component.onDestruction: if (visible) DialogHub.payDialogClosed()

    Loader {
        id: loader
        width: parent.width
        active: dialog.visible
        sourceComponent: Column {
            width: parent ? parent.width : 0
            spacing: 14
            readonly property alias controller: controller
            PayController { id: controller; dark: Theme.dark; navigator: NavigatorUtil }
            // After the first frame, as the list may take a moment.
            Timer { interval: 0; running: true; onTriggered: controller.load() }

            Item {
                width: parent.width
                height: 36
                V6Text {
                    anchors.verticalCenter: parent.verticalCenter
                    textStyle: "cardTitle"
                    text: qsTr("Chọn Gói Dịch Vụ")
                }
                CircleCloseButton {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    onTapped: dialog.close()
                }
            }
            V6Text {
                objectName: "loadingText"
                visible: controller.plans.length === 0 && controller.loading
                text: qsTr("Đang tải danh sách gói...")
            }
            Flickable {
                objectName: "planList"
                visible: controller.plans.length > 0
                width: parent.width
                height: Math.min(plansColumn.implicitHeight, dialog.parent ? dialog.parent.height * 0.5 : 400)
                contentHeight: plansColumn.implicitHeight
                interactive: contentHeight > height
                clip: true
                Column {
                    id: plansColumn
                    width: parent.width
                    spacing: 12
                    Repeater {
                        model: controller.plans
                        delegate: Rectangle {
                            objectName: "plan" + index
                            readonly property bool selected: modelData.id === controller.selectedId
                            width: plansColumn.width
                            height: planColumn.implicitHeight + 28
                            radius: 18
                            color: selected ? Theme.accentTint : Theme.card
                            border.width: selected ? 2.5 : 1
                            border.color: selected ? Theme.accent : Theme.border
                            Column {
                                id: planColumn
                                x: 14
                                y: 14
                                width: parent.width - 28
                                spacing: 6
                                Row {
                                    width: parent.width
                                    spacing: 6
                                    V6Text {
                                        width: Math.min(implicitWidth, parent.width - 26)
                                        textStyle: "bodyStrong"
                                        text: modelData.name
                                        elide: Text.ElideRight
                                    }
                                    OrvelIcon { visible: selected; name: "check"; size: 18; color: Theme.accent }
                                }
                                Row {
                                    spacing: 4
                                    V6Text {
                                        objectName: "price"
                                        text: modelData.price
                                        font: V6Type.mono(26, 700)
                                        color: Theme.accent
                                    }
                                    V6Text {
                                        anchors.baseline: parent.children[0].baseline
                                        textStyle: "sub"
                                        text: qsTr("/tháng")
                                    }
                                }
                                V6Text { textStyle: "sub"; text: qsTr("Gia Hạn Hàng Tháng") }
                                Text {
                                    objectName: "planContent"
                                    width: parent.width
                                    textFormat: Text.RichText
                                    wrapMode: Text.WordWrap
                                    text: modelData.content
                                    color: Theme.textPrimary
                                }
                            }
                            TapHandler { onTapped: controller.selectedId = modelData.id }
                            KeyTarget {
                                name: modelData.name + " " + modelData.price
                                role: Accessible.RadioButton
                                checkable: true
                                checked: selected
                                radius: 18
                                onActivated: controller.selectedId = modelData.id
                            }
                        }
                    }
                }
            }
            OutlinedButton {
                objectName: "buyButton"
                width: parent.width
                enabled: controller.selectedId !== -1
                text: S.buySubsWeb
                onClicked: controller.buy()
            }
            AccentButton {
                objectName: "contactButton"
                width: parent.width
                enabled: controller.selectedId !== -1
                text: qsTr("Liên Hệ Admin")
                onClicked: DialogHub.showAdminContactDialog()
            }
            Button {
                objectName: "exitButton"
                anchors.horizontalCenter: parent.horizontalCenter
                flat: true
                text: qsTr("Thoát")
                onClicked: dialog.close()
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: parent.text
                    font: V6Type.font("action")
                    color: Theme.textSecondary
                }
                background: null
            }
        }
    }
}
