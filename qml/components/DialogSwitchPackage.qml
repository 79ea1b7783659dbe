import QtQuick
import QtQuick.Controls.Basic
import OrvelVPN

// "Đổi gói dịch vụ": the account's subscriptions; the one in use is marked,
// every other has a button that makes it the active one. `changed` follows
// a successful switch; `finished(true)` when it closes after one, else
// `finished(false)`.
V6Sheet {
    id: sheet
    objectName: "switchDialog"
    title: qsTr("Đổi gói dịch vụ")
    footer: qsTr("Gói đang dùng quyết định danh sách máy chủ khả dụng.")
    signal changed()
    signal finished(bool result)
    property bool succeeded: false
    readonly property alias loader: loader

    onAboutToShow: succeeded = false
    onClosed: finished(succeeded)

    // The list exists only while the sheet is open: results that arrive
    // after it closed find it gone.
    Loader {
        id: loader
        width: parent.width
        active: sheet.visible
        sourceComponent: Column {
            width: parent ? parent.width : 0
            spacing: 12
            readonly property alias controller: controller
            SwitchPackageController {
                id: controller
                onSwitched: {
                    sheet.succeeded = true
                    sheet.changed()
                    sheet.close()
                }
            }
            Component.onCompleted: controller.load()

            SpinnerRing {
                visible: controller.loading
                anchors.horizontalCenter: parent.horizontalCenter
            }
            V6Text {
                objectName: "emptyText"
                visible: !controller.loading && controller.items.length === 0
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Không có gói nào")
            }
            ListView {
                objectName: "subscriptionList"
                visible: !controller.loading && controller.items.length > 0
                width: parent.width
                height: Math.min(contentHeight, sheet.parent ? sheet.parent.height * 0.6 : 400)
                clip: true
                spacing: 12
                model: controller.items
                interactive: contentHeight > height
                delegate: Rectangle {
                    objectName: "subscription" + index
                    width: ListView.view.width
                    height: cardColumn.implicitHeight + 28
                    radius: 18
                    color: modelData.current ? Theme.accentTint : Theme.card
                    border.width: modelData.current ? 2 : 1
                    border.color: modelData.current ? Theme.accent : Theme.border
                    Column {
                        id: cardColumn
                        x: 14
                        y: 14
                        width: parent.width - 28
                        spacing: 6
                        Row {
                            spacing: 8
                            width: parent.width
                            V6Text {
                                textStyle: "bodyStrong"
                                text: modelData.name
                                width: Math.min(implicitWidth, parent.width - 90)
                                elide: Text.ElideRight
                            }
                            V6Badge {
                                objectName: "currentBadge"
                                visible: modelData.current
                                text: qsTr("Đang dùng")
                                badgeStyle: "tint"
                            }
                        }
                        V6Text {
                            objectName: "capacityLine"
                            textStyle: "sub"
                            text: qsTr("Lưu lượng ") + modelData.capacity + qsTr(" GB · Thiết bị ") + modelData.devices
                        }
                        V6Text {
                            objectName: "expiryLine"
                            textStyle: "sub"
                            text: modelData.lifetime ? qsTr("HSD Trọn đời") : qsTr("HSD %1").arg(modelData.expiry)
                        }
                        Button {
                            objectName: "switchButton"
                            visible: !modelData.current
                            width: parent.width
                            height: 40
                            enabled: !controller.switching
                            text: qsTr("Chuyển sang gói này")
                            onClicked: controller.switchTo(index)
                            Keys.onReturnPressed: (event) => { event.accepted = true; clicked() }
                            contentItem: Item {
                                SpinnerRing {
                                    visible: controller.switching
                                    anchors.centerIn: parent
                                    diameter: 18
                                }
                                Text {
                                    visible: !controller.switching
                                    anchors.centerIn: parent
                                    textFormat: Text.PlainText
                                    text: parent.parent.text
                                    font: V6Type.ui(700, 14)
                                    color: Theme.accent
                                }
                            }
                            background: Rectangle {
                                radius: 12
                                color: "transparent"
                                border.width: parent.visualFocus ? 2 : 1
                                border.color: Theme.accent
                                opacity: parent.enabled ? 1 : 0.5
                            }
                        }
                    }
                }
            }
        }
    }
}
