import QtQuick
import QtQuick.Templates as T
import OrvelVPN

// "Hỗ trợ 24/7": one row per support channel. A row first closes the sheet,
// then opens its channel (the hotline row opens the hotline picker).
V6Sheet {
    id: sheet
    objectName: "supportSheet"
    title: qsTr("Hỗ trợ 24/7")
    subtitle: qsTr("Đội hỗ trợ phản hồi trong vòng 15 phút, kể cả cuối tuần.")
    T.Overlay.modal: Rectangle { color: Theme.scrim }

    Column {
        width: parent.width
        spacing: 10
        Repeater {
            model: SupportModel.channels
            delegate: SupportRow {
                objectName: "channel_" + modelData.key
                width: parent.width
                icon: modelData.icon
                tint: modelData.color
                label: modelData.label
                subLabel: modelData.subLabel
                onTapped: {
                    sheet.close()
                    SupportModel.openChannel(modelData.key)
                }
            }
        }
    }
}
