import QtQuick
import QtQuick.Templates as T
import OrvelVPN

// "Chọn số hotline": one card per hotline with its country's flag; choosing
// one closes the picker and dials "tel:" + its number.
V6Sheet {
    id: sheet
    objectName: "hotlinePicker"
    title: qsTr("Chọn số hotline")
    T.Overlay.modal: Rectangle { color: Theme.scrim }

    Column {
        width: parent.width
        spacing: 10
        Repeater {
            model: SupportModel.hotlines
            delegate: OrvelCard {
                objectName: "hotline" + index
                width: parent.width
                implicitHeight: 64
                padding: 14
                shadow: false
                tappable: true
                accessibleName: modelData.display
                onTapped: {
                    sheet.close()
                    SupportModel.callHotline(modelData.number)
                }
                RoundFlag {
                    id: flag
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    code: modelData.country
                    size: 32
                }
                V6Text {
                    anchors.left: flag.right
                    anchors.leftMargin: 12
                    anchors.right: phone.left
                    anchors.verticalCenter: parent.verticalCenter
                    textStyle: "bodyStrong"
                    text: modelData.display
                    elide: Text.ElideRight
                }
                OrvelIcon {
                    id: phone
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    name: "phone"
                    size: 20
                    color: Theme.actionGreen
                }
            }
        }
    }
}
