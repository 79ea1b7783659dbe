#include "i18n/message_lookup.h"

// Simplified Chinese messages.
const MessageLookup& messagesZhCN() {
    static const MessageLookup table(
        "zh_CN", {
                     {"noServer", "没有可用服务器，请先登录！"},
                     {"updateServerSuccess", "服务器更新成功！"},
                     {"updateServerFailed", "服务器更新失败"},
                     {"gettingServer", "正在获取服务器..."},
                     {"buySubsWeb", "访问网站"},
                     {"connected", "已连接"},
                     {"loginFailed", "登录失败"},
                     {"loginSuccess", "登录成功"},
                     {"requiredPass", "密码至少需8个字符"},
                     {"inputPass", "请输入密码"},
                     {"inputMail", "请输入邮箱"},
                     {"contactSupport", "联系客服"},
                     {"logoutSuccess", "登出成功！"},
                     {"close", "关闭"},
                     {"loading", "加载中"},
                     {"refusal",
                      "此服务器需要%1，此版本的 OrvelVPN 无法运行。服务商可以为您提供其他服务器。"},
                     {"refusalHysteriaVersion", " Hysteria 第 %1 版"},
                     {"refusalTransport", " %1 传输方式"},
                     {"refusalLegacyXtls", "旧版 XTLS"},
                     {"refusalTrojanFlow", "带 flow %1 的 Trojan（旧版 XTLS）"},
                     {"refusalInsecureTls", "不校验证书的 TLS"},
                     {"refusalMkcpHeader", " mKCP 伪装头 %1"},
                     {"refusalObfuscation", " Hysteria2 混淆 %1"},
                     {"refusalOther", " %1"},
                     {"refusalProtocol", " %1 协议"},

                 });
    return table;
}
