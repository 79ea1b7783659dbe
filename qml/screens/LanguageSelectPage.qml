import QtQuick
import OrvelVPN

// Onboarding, first step: the interface language.
Item {
    id: page
    objectName: "LanguageSelectPage"
    property string routePath: ""
    property string selected: "vi"

    readonly property var options: [
        { code: "vi", title: "Tiếng Việt", subtitle: qsTr("Vietnamese") },
        { code: "en", title: "English", subtitle: qsTr("Tiếng Anh") },
        { code: "zh", title: "中文", subtitle: qsTr("Tiếng Trung") }
    ]

    Component.onCompleted: {
        const current = AppModel.localeLanguage
        if (options.some(o => o.code === current))
            selected = current
    }

    function proceed() {
        AppModel.setLocateCode(selected)
        NavigatorUtil.replaceWithScreen("WelcomeOnboardPage")
    }

    Flickable {
        anchors.fill: parent
        contentHeight: content.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: content
            x: 24
            y: 56
            width: parent.width - 48
            spacing: 12

            OrvelLogo {
                anchors.horizontalCenter: parent.horizontalCenter
                kind: "tile"
                size: 84
                radius: 24
            }
            Item { width: 1; height: 10 }
            V6Text {
                width: parent.width
                textStyle: "h2"
                text: qsTr("Chọn ngôn ngữ")
                horizontalAlignment: Text.AlignHCenter
            }
            V6Text {
                width: parent.width
                textStyle: "sub"
                text: "Выберите язык · Select language · 选择语言"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            Item { width: 1; height: 12 }
            Repeater {
                model: page.options
                delegate: OptionCard {
                    objectName: "option_" + modelData.code
                    width: content.width
                    title: modelData.title
                    subtitle: modelData.subtitle
                    selected: page.selected === modelData.code
                    onTapped: page.selected = modelData.code
                }
            }
            Item { width: 1; height: 12 }
            AccentButton {
                objectName: "continueButton"
                width: parent.width
                text: qsTr("Tiếp tục")
                onClicked: page.proceed()
            }
            V6Text {
                width: parent.width
                textStyle: "sub"
                text: qsTr("Có thể đổi lại trong phần Cài đặt")
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }
}
