import QtQuick
import OrvelVPN

// "Chọn DNS": the four presets; tapping one stores it, closes the dialog and
// names it in a toast. Closing tells the settings screen to rebuild.
ModalCard {
    id: dialog
    objectName: "dnsDialog"
    property SettingsController controller
    property var presets: controller ? controller.dnsPresets() : []

    onAboutToShow: presets = controller.dnsPresets()
    onClosed: controller.rebuild()

    Column {
        width: parent.width
        spacing: 10
        V6Text { textStyle: "cardTitle"; text: qsTr("Chọn DNS") }
        Repeater {
            model: dialog.presets
            delegate: Item {
                objectName: "dnsPreset" + index
                width: parent.width
                height: Math.max(52, presetTexts.implicitHeight + 16)
                Column {
                    id: presetTexts
                    anchors.left: parent.left
                    anchors.right: check.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    V6Text { width: parent.width; textStyle: "bodyStrong"; text: modelData.label; elide: Text.ElideRight }
                    V6Text { width: parent.width; textStyle: "sub"; text: modelData.note; wrapMode: Text.WordWrap }
                }
                OrvelIcon {
                    id: check
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: index === dialog.controller.dnsIndex
                    name: "check"
                    size: 20
                    color: Theme.accent
                }
                TapHandler { onTapped: dialog.choose(index) }
                KeyTarget {
                    name: modelData.label
                    description: modelData.note
                    role: Accessible.RadioButton
                    checkable: true
                    checked: index === dialog.controller.dnsIndex
                    onActivated: dialog.choose(index)
                }
            }
        }
        OutlinedButton {
            width: parent.width
            text: S.close
            onClicked: dialog.close()
        }
    }

    function choose(index) {
        controller.selectDns(index)
        if (visible)
            close()
    }
}
