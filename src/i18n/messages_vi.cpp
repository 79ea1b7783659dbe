/*
 * Builds the Vietnamese table on first use and returns the same object on every call. It serves
 * "vi_VN", the locale chosen when no supported language is stored, through the language part "vi".
 */
#include "i18n/message_lookup.h"

// Vietnamese messages.
const MessageLookup& messagesVi() {
    // Keys must equal those asked for in l10n.cpp; a missing one shows the English default amid
    // Vietnamese texts. The %1 may stand wherever the grammar wants it: for "QUIC transport" the
    // feature becomes "kiểu truyền QUIC", which then fills the %1 of "refusal". A feature text
    // that loses its %1 raises no error, the captured name just disappears.
    static const MessageLookup table(
        "vi", {
                  {"noServer", "Không Có Máy Chủ, Vui Lòng Đăng Nhập Trước!!"},
                  {"updateServerSuccess", "Cập Nhật Máy Chủ Thành Công!!"},
                  {"updateServerFailed", "Cập Nhật Máy Chủ Thất Bại"},
                  {"gettingServer", "Đang Lấy Máy Chủ..."},
                  {"buySubsWeb", "Truy Cập Website"},
                  {"connected", "Đã Kết Nối"},
                  {"loginFailed", "Đăng Nhập Thất Bại"},
                  {"loginSuccess", "Đăng Nhập Thành Công"},
                  {"requiredPass", "Mật khẩu phải có ít nhất 8 ký tự"},
                  {"inputPass", "Vui lòng nhập mật khẩu"},
                  {"inputMail", "Vui lòng nhập email"},
                  {"contactSupport", "Liên hệ hỗ trợ"},
                  {"logoutSuccess", "Đăng Xuất Thành Công!!"},
                  {"close", "Đóng"},
                  {"loading", "Đang Tải"},
                  {"refusal",
                   "Máy chủ này cần %1, phiên bản OrvelVPN này không chạy được. Nhà cung cấp có "
                   "thể cấp cho bạn máy chủ khác."},
                  {"refusalHysteriaVersion", "Hysteria phiên bản %1"},
                  {"refusalTransport", "kiểu truyền %1"},
                  {"refusalLegacyXtls", "XTLS kiểu cũ"},
                  {"refusalTrojanFlow", "Trojan với flow %1 (XTLS kiểu cũ)"},
                  {"refusalInsecureTls", "TLS không kiểm tra chứng chỉ"},
                  {"refusalMkcpHeader", "header mKCP %1"},
                  {"refusalObfuscation", "kiểu làm rối Hysteria2 %1"},
                  {"refusalOther", "%1"},
                  {"refusalProtocol", "giao thức %1"},

              });
    return table;
}
