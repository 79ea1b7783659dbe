import QtQuick
import QtQuick.Controls.Basic
import OrvelVPN

// The plans dialog as it stands for now: it says where plans are bought.
// Opening it while it is open does nothing.
V6Sheet {
    id: sheet
    objectName: "planSheet"
    title: qsTr("Gói dịch vụ")
    subtitle: qsTr("Mua hoặc gia hạn gói để kết nối")

    Column {
        width: parent.width
        spacing: 14
        V6Text {
            width: parent.width
            wrapMode: Text.WordWrap
            text: qsTr("Chọn gói và thanh toán trên trang web của dịch vụ. Sau khi mua, mở lại ứng dụng để tải thông tin gói mới.")
        }
        AccentButton {
            width: parent.width
            text: qsTr("Thoát")
            onClicked: sheet.close()
        }
    }
}
